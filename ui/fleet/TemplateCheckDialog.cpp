/*
 * A dialog that lists how stations depart from a template. ShowCheck takes finished check results
 * and rebuilds the whole tree from them on each call, so no line outlives the check it came from.
 * A station that differs becomes a top line with a child for each differing field and each
 * finding, and one whose revision could not be read becomes a top line with the reason under it;
 * other results are only counted. The counts then choose the text for an empty tree and fill the
 * summary.
 */
#include "TemplateCheckDialog.h"

#include "library/Roster.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A value as the station's pages show it: "2 (RS485-1)" for a coded one.
QString shown(const QString &value, const QString &words)
{
    // Words that are empty or repeat the value are dropped: 9600 with the words 9600 stays 9600,
    // not 9600 (9600). The two-argument arg fills both places in one pass, so a %2 inside the
    // value is left as it is.
    return words.isEmpty() || words == value ? value : QStringLiteral("%1 (%2)").arg(value, words);
}

// A line across the columns under a station: a warning, a failure.
QTreeWidgetItem *spanned(QTreeWidgetItem *parent, const QString &text)
{
    auto *item = new QTreeWidgetItem(parent, {text});
    item->setToolTip(TfmTemplateCheck::ColWhat, text);
    // Qt ignores this call on an item that is not in a tree yet, so the item must be created under
    // its parent first.
    item->setFirstColumnSpanned(true);
    return item;
}

} // namespace

TfmTemplateCheck::TfmTemplateCheck(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Проверка по шаблону"));
    setObjectName(QStringLiteral("fmTemplateCheck"));
    resize(900, 520);

    lblTemplate = new QLabel(this);
    lblTemplate->setObjectName(QStringLiteral("lblTemplate"));
    lblTemplate->setWordWrap(true);
    lblTemplate->setTextInteractionFlags(Qt::TextSelectableByMouse);

    twStations = new QTreeWidget(this);
    twStations->setObjectName(QStringLiteral("twStations"));
    twStations->setAccessibleName(QStringLiteral("Станции, которые отличаются от шаблона"));
    twStations->setColumnCount(ColumnCount);
    twStations->setHeaderLabels({QStringLiteral("Станция, поле"), QStringLiteral("Ключ"), QStringLiteral("Сейчас"),
                                 QStringLiteral("По шаблону")});
    twStations->setAlternatingRowColors(true);
    twStations->header()->setStretchLastSection(true);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // An auto-default button in a QDialog is pressed by Enter, so without this Enter in the tree
    // would close the dialog.
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblSummary, 1);
    buttons->addWidget(btnClose);
    auto *box = new QVBoxLayout(this);
    box->addWidget(lblTemplate);
    box->addWidget(twStations, 1);
    box->addLayout(buttons);
}

void TfmTemplateCheck::ShowCheck(const QString &templateName, const TTemplate &wanted,
                                 const QList<Fleet::TStationCheck> &checks)
{
    QStringList keys;
    for (const TTemplateValue &v : wanted.Values)
        keys << v.Key;
    lblTemplate->setText(QStringLiteral("Шаблон %1, %2: %3")
                             .arg(templateName, Fleet::CountWords(int(wanted.Values.size()), "поле", "поля", "полей"),
                                  keys.join(QStringLiteral(", "))));
    twStations->clear();
    Fleet::TCheckCounts counts;
    for (const Fleet::TStationCheck &c : checks) {
        counts.Add(c.Result);
        const QString station = Library::StationLabel(c.Name, c.Key);
        if (c.Result == Fleet::TCheckResult::Differs) {
            auto *top = new QTreeWidgetItem(
                twStations, {QStringLiteral("%1: отличается, %2")
                                 .arg(station, Fleet::CountWords(int(c.Differs.size()), "поле", "поля", "полей"))});
            top->setFirstColumnSpanned(true);
            QFont bold = top->font(ColWhat);
            bold.setBold(true);
            top->setFont(ColWhat, bold);
            // The key is stored apart from the text, so that the station can be told without
            // parsing its line.
            top->setData(ColWhat, Qt::UserRole, c.Key);
            // A field's line fills all four columns while a finding's spans them; the width loop
            // below relies on that difference.
            for (const TTemplateDifference &d : c.Differs)
                new QTreeWidgetItem(top, {d.Caption, d.Key, shown(d.Held, d.HeldShown), shown(d.Wanted, d.WantedShown)});
            for (const TFinding &f : c.Findings)
                spanned(top, QStringLiteral("Проверка (%1): %2: %3")
                                 .arg(SeverityName(f.Severity), DescribeRef(f.Where), f.Text));
        } else if (c.Result == Fleet::TCheckResult::Failed) {
            auto *top = new QTreeWidgetItem(twStations, {QStringLiteral("%1: ревизия не прочитана").arg(station)});
            top->setFirstColumnSpanned(true);
            top->setData(ColWhat, Qt::UserRole, c.Key);
            QString why = c.Error.Message();
            if (!c.Error.Reason().isEmpty())
                why += QStringLiteral(": ") + c.Error.Reason();
            spanned(top, why);
        }
    }
    // The tree is empty when no station differs or failed. That alone does not mean they all
    // comply: with 5 checked, 4 complying and 1 without a revision, the second text is the true
    // one. The invisible root as parent makes the message a top line.
    if (twStations->topLevelItemCount() == 0)
        spanned(twStations->invisibleRootItem(), counts.Total() == counts.Complies
                                                     ? QStringLiteral("Все станции соответствуют шаблону.")
                                                     : QStringLiteral("Ни одна станция не отличается от шаблона."));
    twStations->expandAll();
    // A station's line spans the columns: the widths follow the fields' lines.
    for (int col = 0; col < ColumnCount - 1; ++col) {
        int width = twStations->header()->fontMetrics().horizontalAdvance(twStations->headerItem()->text(col)) + 24;
        for (int i = 0; i < twStations->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *top = twStations->topLevelItem(i);
            for (int j = 0; j < top->childCount(); ++j)
                if (!top->child(j)->isFirstColumnSpanned())
                    width = std::max(width, twStations->fontMetrics().horizontalAdvance(top->child(j)->text(col))
                                                + (col == ColWhat ? 2 * twStations->indentation() : 0) + 16);
        }
        twStations->setColumnWidth(col, std::min(width, 360));
    }
    lblSummary->setText(counts.Summary());
}
