// tarn-manual-gen: the user manual's one source (manual.txt, a small markup)
// into the manual the window shows (one HTML page, a heading with an anchor
// for each section) and the Russian manual pages (roff) of the programs whose
// sections it marks. Run by the build:
//
//   tarn-manual-gen SOURCE OUTDIR VERSION
//
// writes OUTDIR/manual.html and OUTDIR/man/<program>.1 for each "@man" line.
//
// The markup, line by line:
//   %% ...                       a comment
//   @man PROGRAM | DESCRIPTION   a manual page and its one line for NAME
//   = Title {#id man=P1,P2}      a section (its anchor; the pages it goes into)
//   == Title {#id}               a subsection of it
//   - text                       a list item (continued by indented lines)
//       text                     four blanks: a preformatted line
//   blank line                   ends a paragraph, a list or a block
//   anything else                the text of a paragraph
// Within text: **bold**, *italic*, `code`, [words](#id) a link to a section.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// One piece of a section's body. Paragraphs and items also keep the source's line breaks as '\n',
// so the roff writer has to check the start of every line, not just of the block.
struct Block {
    enum Kind { Paragraph, Item, Code } kind;
    QString text; // Code: lines joined by '\n'
};

// Sections form a flat list in source order: a subsection belongs to the nearest section of level
// 1 before it, and nothing else records the nesting.
struct Section {
    int level = 1;
    QString title, id;
    QStringList pages; // the manual pages it goes into (a subsection: its section's)
    QList<Block> blocks;
};

struct Page {
    QString program, description;
};

// Exits with status 1, which tells the build that the step failed. As it never returns, callers go
// on without handling the error themselves.
[[noreturn]] void die(const QString &text)
{
    std::fprintf(stderr, "tarn-manual-gen: %s\n", qPrintable(text));
    std::exit(1);
}

// Inline markup into HTML or roff.
QString inlineHtml(QString text)
{
    // Escaping comes first, since it would otherwise destroy the tags added below. It leaves the
    // markup's own characters alone, so the patterns still match.
    text = text.toHtmlEscaped();
    text.replace(QRegularExpression(QStringLiteral("`([^`]+)`")), QStringLiteral("<code>\\1</code>"));
    // Bold goes before italic: the single-star pattern would find *word* inside **word** and leave
    // the outer stars standing.
    text.replace(QRegularExpression(QStringLiteral("\\*\\*([^*]+)\\*\\*")), QStringLiteral("<b>\\1</b>"));
    text.replace(QRegularExpression(QStringLiteral("\\*([^*]+)\\*")), QStringLiteral("<i>\\1</i>"));
    text.replace(QRegularExpression(QStringLiteral("\\[([^\\]]+)\\]\\(#([a-z0-9-]+)\\)")),
                 QStringLiteral("<a href=\"#\\2\">\\1</a>"));
    return text;
}

// Backslashes go first; in the other order the one added before each hyphen would itself be
// escaped. "\-" prints a real minus, so that options can be copied from the page, where a bare '-'
// may come out as a typographic hyphen.
QString roffEscape(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    return text;
}

// Turns inline markup into roff fonts in a single scan: code and bold become bold, italic stays
// italic, and a link keeps just its words. "see `-p` now" becomes "see \fB\-p\fR now". The font
// codes are added after escaping because roffEscape would break their backslashes.
QString inlineRoff(const QString &source)
{
    // Each span escaped on its own, then the fonts around it.
    static const QRegularExpression span(
        QStringLiteral("`([^`]+)`|\\*\\*([^*]+)\\*\\*|\\*([^*]+)\\*|\\[([^\\]]+)\\]\\(#[a-z0-9-]+\\)"));
    QString out;
    int at = 0;
    for (auto it = span.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += roffEscape(source.mid(at, m.capturedStart() - at));
        // Groups that took no part in the match are empty, so joining 1 and 2 gives whichever of
        // code or bold matched.
        if (m.capturedLength(1) > 0 || m.capturedLength(2) > 0)
            out += QStringLiteral("\\fB") + roffEscape(m.captured(1) + m.captured(2)) + QStringLiteral("\\fR");
        else if (m.capturedLength(3) > 0)
            out += QStringLiteral("\\fI") + roffEscape(m.captured(3)) + QStringLiteral("\\fR");
        else
            out += roffEscape(m.captured(4));
        at = m.capturedEnd();
    }
    out += roffEscape(source.mid(at));
    // A line may not start with a control character.
    QStringList lines = out.split(QLatin1Char('\n'));
    // A leading '.' or quote would make roff read the line as a request; "\&" prints nothing and
    // prevents that. It is added once the pieces are joined, as a line can begin in any of them.
    for (QString &l : lines)
        if (l.startsWith(QLatin1Char('.')) || l.startsWith(QLatin1Char('\'')))
            l.prepend(QStringLiteral("\\&"));
    return lines.join(QLatin1Char('\n'));
}

// Reads the markup in one pass, appending to pages and sections. The order of the tests matters:
// directives and headings come first, then blank lines, code, items, and what is left is paragraph
// text. Any error ends the program with its line number.
void parse(const QString &source, QList<Page> &pages, QList<Section> &sections)
{
    // Groups: the '=' signs, the title, the anchor, and the optional list of pages. An anchor has
    // only lower-case letters, digits and hyphens, the same set the link patterns accept.
    static const QRegularExpression heading(QStringLiteral("^(=+) (.+?) \\{#([a-z0-9-]+)(?: man=([a-z0-9,-]+))?\\}$"));
    const QStringList lines = source.split(QLatin1Char('\n'));
    // The block the next line may continue, or null after a heading or a blank line. It points
    // into the last section's list, so it is taken anew after each append, which may move the
    // blocks.
    Block *open = nullptr;
    int number = 0;
    for (const QString &raw : lines) {
        ++number;
        // A line of nothing but blanks counts as empty, so stray indentation does not start a code
        // block.
        const QString line = raw.trimmed().isEmpty() ? QString() : raw;
        // A comment leaves the open block open: the text lines above and below it join into one
        // paragraph.
        if (line.startsWith(QStringLiteral("%%")))
            continue;
        if (line.startsWith(QStringLiteral("@man "))) {
            const QStringList parts = line.mid(5).split(QLatin1Char('|'));
            if (parts.size() != 2)
                die(QStringLiteral("line %1: @man PROGRAM | DESCRIPTION").arg(number));
            pages.append({parts[0].trimmed(), parts[1].trimmed()});
            continue;
        }
        if (line.startsWith(QLatin1Char('='))) {
            const QRegularExpressionMatch m = heading.match(line);
            if (!m.hasMatch())
                die(QStringLiteral("line %1: a heading is \"= Title {#id}\"").arg(number));
            Section s;
            s.level = int(m.capturedLength(1));
            s.title = m.captured(2);
            s.id = m.captured(3);
            // Only a level 1 heading names its pages. A deeper one copies them from the section
            // before it, which already carries them: under "= A" for page x, the first subsection
            // takes x from A and the second takes it from the first.
            if (s.level == 1)
                s.pages = m.captured(4).split(QLatin1Char(','), Qt::SkipEmptyParts);
            else if (!sections.isEmpty())
                s.pages = sections.last().pages;
            // All sections share one HTML page, so an anchor must be unique in the whole manual,
            // not just within its section.
            for (const Section &other : sections)
                if (other.id == s.id)
                    die(QStringLiteral("line %1: the anchor %2 twice").arg(number).arg(s.id));
            sections.append(s);
            open = nullptr;
            continue;
        }
        if (sections.isEmpty()) {
            if (!line.isEmpty())
                die(QStringLiteral("line %1: text before the first heading").arg(number));
            continue;
        }
        QList<Block> &blocks = sections.last().blocks;
        if (line.isEmpty()) {
            open = nullptr;
            continue;
        }
        // Four blanks mean code, except while an item is open, when the indented line continues
        // that item. After an open paragraph they do start a code block, with no blank line
        // needed.
        if (line.startsWith(QStringLiteral("    ")) && !(open && open->kind == Block::Item)) {
            if (open && open->kind == Block::Code) {
                // Only the four marking blanks are removed, so deeper indentation inside the code
                // survives.
                open->text += QLatin1Char('\n') + line.mid(4);
            } else {
                blocks.append({Block::Code, line.mid(4)});
                open = &blocks.last();
            }
            continue;
        }
        if (line.startsWith(QStringLiteral("- "))) {
            blocks.append({Block::Item, line.mid(2).trimmed()});
            open = &blocks.last();
            continue;
        }
        // Continues an open paragraph or item, whether or not the line is indented. Code is not
        // continued this way: an unindented line after it starts a new paragraph.
        if (open && open->kind != Block::Code) {
            open->text += QLatin1Char('\n') + line.trimmed();
        } else {
            blocks.append({Block::Paragraph, line.trimmed()});
            open = &blocks.last();
        }
    }
}

// Builds the whole page: a contents list of the level 1 sections, then every section whatever
// pages it names, as the page selection matters to roff alone.
QString html(const QList<Section> &sections)
{
    QString out = QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                                 "<title>tarn-conf: руководство</title></head><body>\n"
                                 "<h1>tarn-conf: руководство</h1>\n<p><b>Содержание</b></p>\n<ul>\n");
    for (const Section &s : sections)
        if (s.level == 1)
            out += QStringLiteral("<li><a href=\"#%1\">%2</a></li>\n").arg(s.id, s.title.toHtmlEscaped());
    out += QStringLiteral("</ul>\n");
    for (const Section &s : sections) {
        // The page title already uses h1, so sections start at h2.
        const int h = s.level + 1;
        // The first arg fills both heading tags. The id and the title go in together, so a '%'
        // followed by a digit in a title is not taken for a placeholder.
        out += QStringLiteral("<h%1><a name=\"%2\"></a>%3</h%1>\n").arg(h).arg(s.id, s.title.toHtmlEscaped());
        // Whether a <ul> is open. Successive items share one list, which is closed before a block
        // of another kind and at the end of the section.
        bool inList = false;
        for (const Block &b : s.blocks) {
            if (b.kind != Block::Item && inList) {
                out += QStringLiteral("</ul>\n");
                inList = false;
            }
            switch (b.kind) {
            case Block::Paragraph:
                out += QStringLiteral("<p>%1</p>\n").arg(inlineHtml(b.text));
                break;
            case Block::Item:
                if (!inList)
                    out += QStringLiteral("<ul>\n");
                inList = true;
                out += QStringLiteral("<li>%1</li>\n").arg(inlineHtml(b.text));
                break;
            case Block::Code:
                // Code is only escaped, never passed to inlineHtml, so stars and backquotes in it
                // appear literally.
                out += QStringLiteral("<pre>%1</pre>\n").arg(b.text.toHtmlEscaped());
                break;
            }
        }
        if (inList)
            out += QStringLiteral("</ul>\n");
    }
    return out + QStringLiteral("</body></html>\n");
}

// Builds one program's manual page from the sections that name it, in source order, between a NAME
// section from its @man line and a closing list of the other pages.
QString roff(const Page &page, const QList<Page> &pages, const QList<Section> &sections, const QString &version)
{
    QString out = QStringLiteral(".TH %1 1 \"\" \"tarn-conf %2\" \"Руководство пользователя\"\n"
                                 ".SH ИМЯ\n%3 \\- %4\n")
                      .arg(page.program.toUpper(), version, roffEscape(page.program), roffEscape(page.description));
    for (const Section &s : sections) {
        if (!s.pages.contains(page.program))
            continue;
        out += (s.level == 1 ? QStringLiteral(".SH ") : QStringLiteral(".SS "))
            + roffEscape(s.level == 1 ? s.title.toUpper() : s.title) + QLatin1Char('\n');
        // The first paragraph directly follows its heading, so it needs no .PP; later ones need it
        // to be set apart.
        bool first = true;
        for (const Block &b : s.blocks) {
            switch (b.kind) {
            case Block::Paragraph:
                if (!first)
                    out += QStringLiteral(".PP\n");
                out += inlineRoff(b.text) + QLatin1Char('\n');
                break;
            case Block::Item:
                out += QStringLiteral(".IP \\(bu 2\n") + inlineRoff(b.text) + QLatin1Char('\n');
                break;
            case Block::Code: {
                QStringList lines = b.text.split(QLatin1Char('\n'));
                for (QString &l : lines) {
                    // Escape before guarding the line's start: roffEscape would turn the backslash
                    // of "\&" into "\e" and print it.
                    l = roffEscape(l);
                    if (l.startsWith(QLatin1Char('.')) || l.startsWith(QLatin1Char('\'')))
                        l.prepend(QStringLiteral("\\&"));
                }
                // .nf keeps the line breaks as written until .fi, and .RS 4 indents the block
                // until .RE.
                out += QStringLiteral(".PP\n.RS 4\n.nf\n") + lines.join(QLatin1Char('\n')) + QStringLiteral("\n.fi\n.RE\n");
                break;
            }
            }
            first = false;
        }
    }
    QStringList others;
    // .BR sets its arguments in bold and roman by turns without a space, which gives name(1). The
    // commas added by the join stick to the "(1)" before them. tarn-emu is listed whatever the
    // @man lines say.
    for (const Page &p : pages)
        if (p.program != page.program)
            others << QStringLiteral(".BR %1 (1)").arg(roffEscape(p.program));
    others << QStringLiteral(".BR tarn-emu (1)");
    out += QStringLiteral(".SH \"СМ. ТАКЖЕ\"\n") + others.join(QStringLiteral(",\n")) + QLatin1Char('\n');
    out += QStringLiteral(".PP\nВ окне программы это руководство открывает F1 («Справка → Руководство»).\n");
    return out;
}

// Replaces a file that already exists; a failure to open or write ends the run through die.
void write(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
        die(QStringLiteral("cannot write %1").arg(path));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts, so 4 means three arguments.
    if (args.size() != 4)
        die(QStringLiteral("usage: tarn-manual-gen SOURCE OUTDIR VERSION"));
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly))
        die(QStringLiteral("cannot read %1").arg(args[1]));
    QList<Page> pages;
    QList<Section> sections;
    // The whole source is parsed before anything is written, so an error in the markup leaves
    // earlier output untouched.
    parse(QString::fromUtf8(in.readAll()), pages, sections);
    const QDir out(args[2]);
    // Creates OUTDIR too if it is absent, so this has to come before the first write.
    if (!out.mkpath(QStringLiteral("man")))
        die(QStringLiteral("cannot make %1/man").arg(args[2]));
    write(out.filePath(QStringLiteral("manual.html")), html(sections));
    // Each @man line gets its file even when no section names the program; the page then holds
    // just its NAME section and the closing references.
    for (const Page &p : pages)
        write(out.filePath(QStringLiteral("man/%1.1").arg(p.program)), roff(p, pages, sections, args[3]));
    return 0;
}
