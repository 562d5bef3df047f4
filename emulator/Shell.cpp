/*
 * Emulates the controller's command line: feed() gathers bytes until CR, runLine() counts the
 * command and applies silence and the gate, respond() builds echo, body and prompt, and execute()
 * picks the file command. Replies are appended to the caller's vector, each with the earliest time
 * it may go out. While m_holding is set, finished commands queue in m_waiting until release() runs
 * them in order. Once m_done is set, commands are still recorded and counted but get no reply. The
 * fault options compare against m_commands and m_wrfiles, so the places where these grow matter.
 */
#include "Shell.h"

#include <algorithm>

namespace emu {

namespace {

// Bounds the memory one endless line can take; m_textLength goes on counting past it, so the line
// is still known to be overlong.
constexpr std::size_t kMaxRecorded = 64 * 1024;
const char kGreeting[] = "tarn controller emulator\r\n";

// Runs of blanks separate words just as one does, so no word is ever empty.
std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Decimal digits only: no sign, no blanks, no prefix.
bool number(const std::string &text, std::size_t &out)
{
    // Ten digits can't overflow v; the check below then lets 2147483647 through and refuses
    // 2147483648. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > 0x7FFFFFFFull)
        return false;
    out = std::size_t(v);
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void errorLine(std::string &body, const std::string &text)
{
    body += "ERROR: " + text + "\r\n";
}

} // namespace

void Shell::greeting(Clock::time_point now, std::vector<Reply> &out)
{
    if (m_opts.silentAfter == 0) {
        m_done = true;
        return;
    }
    Reply r;
    r.bytes = std::string(kGreeting) + ">";
    r.endsWithPrompt = true;
    r.notBefore = now;
    out.push_back(r);
}

void Shell::connected(Clock::time_point now, std::vector<Reply> &out)
{
    // Only the unfinished line is forgotten: the counters, m_done and a held command carry over to
    // the new connection.
    m_raw.clear();
    m_textLength = 0;
    m_inLine = false;
    greeting(now, out);
}

void Shell::feed(unsigned char c, Clock::time_point arrived, Clock::time_point onWire,
                 std::vector<Reply> &out)
{
    // Drops the line typed so far without recording or counting it, and is answered even while the
    // gate holds a command.
    if (c == 0x03) { // Ctrl+C, as a terminal sends it
        m_raw.clear();
        m_textLength = 0;
        m_inLine = false;
        if (m_done)
            return;
        Reply r;
        r.bytes = "^C\r\n>";
        r.endsWithPrompt = true;
        r.notBefore = onWire;
        r.interrupts = true;
        out.push_back(r);
        return;
    }
    if (c == '\r') {
        // A bare CR has no earlier byte to take the time from, so its own arrival stands in.
        if (!m_inLine)
            m_firstByte = arrived;
        // Recorded before the gate is looked at, so the record follows the order of arrival even
        // for commands that have to wait.
        m_recorder.command(m_firstByte, m_raw);
        const Command command{m_raw, m_textLength, onWire};
        if (m_holding)
            m_waiting.push_back(command);
        else
            runLine(command, out);
        m_raw.clear();
        m_textLength = 0;
        m_inLine = false;
        return;
    }
    if (!m_inLine) {
        m_inLine = true;
        m_firstByte = arrived;
    }
    if (m_raw.size() < kMaxRecorded)
        m_raw += char(c);
    if (c != '\n')
        ++m_textLength;
}

void Shell::runLine(const Command &command, std::vector<Reply> &out)
{
    // A queued command gets its number when it runs, not when it arrives. The first command is
    // number 1.
    ++m_commands;
    if (m_done)
        return;
    // With silentAfter 2, commands 1 and 2 are answered and the third switches the shell to
    // silence.
    if (m_opts.silentAfter >= 0 && m_commands > m_opts.silentAfter) {
        m_done = true;
        return;
    }

    std::string text;
    for (char c : command.raw)
        if (c != '\n')
            text += c;
    // Uses the counted length because raw may have been cut at kMaxRecorded, with LF bytes taking
    // up part of that room.
    const bool overlong = command.textLength > kMaxLine;
    std::size_t echoSize = 0;
    // gateCloses() counts matches as a side effect, so it may be called just once per command.
    if (!gateCloses(text)) {
        out.push_back(respond(text, overlong, command.onWire, echoSize));
        return;
    }

    m_holding = true;
    Reply notice;
    notice.notBefore = command.onWire;
    notice.closesGate = true;
    notice.gateCommand = text;
    if (m_opts.gateBeforeRun) {
        m_heldText = text;
        m_heldOverlong = overlong;
    } else {
        // The command runs now, and only the answer is split. For "reload" the notice carries the
        // 9 echo bytes "reload\r\r\n", while "OK\r\n>" stays in m_heldReply for release().
        m_heldReply = respond(text, overlong, command.onWire, echoSize);
        notice.bytes = m_heldReply.bytes.substr(0, echoSize);
        m_heldReply.bytes.erase(0, notice.bytes.size());
    }
    out.push_back(notice);
}

bool Shell::gateCloses(const std::string &text)
{
    if (m_opts.gate.empty() || text.compare(0, m_opts.gate.size(), m_opts.gate) != 0)
        return false;
    // The counter keeps growing past gateCount, so the gate closes once: with a count of 2 the
    // first match passes, the second is held and the third passes.
    return ++m_gateMatches == m_opts.gateCount;
}

void Shell::release(Clock::time_point now, std::vector<Reply> &out)
{
    if (!m_holding)
        return;
    m_holding = false;
    m_recorder.release(now);
    if (m_opts.gateBeforeRun) {
        std::size_t echoSize = 0;
        out.push_back(respond(m_heldText, m_heldOverlong, now, echoSize));
    } else {
        // The answer may not leave before its command was fully on the wire, even if the release
        // comes earlier.
        m_heldReply.notBefore = std::max(m_heldReply.notBefore, now);
        out.push_back(m_heldReply);
    }
    std::vector<Command> waiting;
    // Leaves m_waiting empty before the queued commands run, so none of them can run twice.
    waiting.swap(m_waiting);
    for (const Command &command : waiting)
        runLine(command, out);
}

Reply Shell::respond(const std::string &text, bool overlong, Clock::time_point onWire, std::size_t &echoSize)
{
    Reply r;
    r.notBefore = onWire;
    echoSize = 0;
    // With hangupAfter 2 the third command is neither run nor echoed; the reply is a bare hang-up.
    if (m_opts.hangupAfter >= 0 && m_commands > m_opts.hangupAfter) {
        m_done = true;
        r.hangup = true;
        return r;
    }

    std::string body;
    bool answer = true;
    if (overlong) {
        errorLine(body, "line longer than 1024 bytes");
    } else {
        // execute() may raise m_wrfiles, so a changed value shows that this command was a wrfile.
        const long wrfilesBefore = m_wrfiles;
        answer = execute(text, body);
        if (m_opts.hangupAfterWrfile > 0 && m_wrfiles != wrfilesBefore && m_wrfiles == m_opts.hangupAfterWrfile) {
            // Stored; the line goes down before the answer.
            m_done = true;
            r.hangup = true;
            return r;
        }
    }

    // An overlong line is refused whole: not even its text is echoed.
    r.bytes = (overlong ? std::string() : text) + (m_opts.singleCrlfEcho ? "\r\n" : "\r\r\n");
    echoSize = r.bytes.size();
    // Without an answer the echo goes out alone and no prompt follows, which leaves the client
    // waiting.
    if (answer) {
        r.bytes += body + ">";
        r.endsWithPrompt = true;
    }
    // "reload" gives 14 bytes, of which 7 remain: "reload\r". echoSize shrinks too, so that it
    // never exceeds the bytes left.
    if (m_opts.hangupMidReply == m_commands) {
        r.bytes.resize(r.bytes.size() / 2);
        echoSize = std::min(echoSize, r.bytes.size());
        r.endsWithPrompt = false;
        r.hangup = true;
        m_done = true;
    }
    return r;
}

bool Shell::execute(const std::string &text, std::string &body)
{
    const std::vector<std::string> words = split(text);
    // A blank line is answered with echo and prompt alone.
    if (words.empty())
        return true;
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (words[0] == "rdfile") {
        rdfile(args, body);
        return true;
    }
    if (words[0] == "wrfile")
        return wrfile(args, body);
    if (words[0] == "reload" && args.empty()) {
        body += "OK\r\n";
        return true;
    }
    errorLine(body, "unknown command");
    return true;
}

void Shell::rdfile(const std::vector<std::string> &args, std::string &body)
{
    if (args.size() != 3)
        return errorLine(body, "usage: rdfile NAME OFFSET COUNT");
    const std::size_t size = Station::sizeOf(args[0]);
    // Size 0 stands for an unknown name, since no known file is empty.
    if (size == 0)
        return errorLine(body, "unknown file");
    std::size_t offset = 0;
    std::size_t count = 0;
    if (!number(args[1], offset) || !number(args[2], count))
        return errorLine(body, "bad number");
    if (offset > size)
        return errorLine(body, "offset past the end of the file");
    // A count of 0 asks for the rest. In a file of 100 bytes, offset 90 with count 20 yields 10
    // bytes; the check above keeps the subtraction from wrapping.
    if (count == 0 || count > size - offset)
        count = size - offset;
    if (m_opts.truncate >= 0 && count > std::size_t(m_opts.truncate))
        count = std::size_t(m_opts.truncate);

    if (m_opts.garbageRdfile) {
        body += "file system busy\r\n";
        return;
    }
    Bytes bytes;
    std::string error;
    if (!m_station.read(args[0], offset, count, bytes, error))
        return errorLine(body, error);

    static const char hex[] = "0123456789ABCDEF";
    // Rows hold 16 bytes: 18 bytes give one full row and one of 2. No bytes give no row at all.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 != 0)
            body += ' ';
        body += hex[bytes[i] >> 4];
        body += hex[bytes[i] & 15];
        if (i % 16 == 15 || i + 1 == bytes.size())
            body += "\r\n";
    }
}

bool Shell::wrfile(const std::vector<std::string> &args, std::string &body)
{
    // Counted before the arguments are checked, so a refused wrfile uses up a number as well.
    ++m_wrfiles;
    if (m_wrfiles == m_opts.failWrfile)
        return false; // echoed, not stored, never answered

    if (args.size() != 3) {
        errorLine(body, "usage: wrfile NAME OFFSET HEX");
        return true;
    }
    const std::size_t size = Station::sizeOf(args[0]);
    if (size == 0) {
        errorLine(body, "unknown file");
        return true;
    }
    std::size_t offset = 0;
    if (!number(args[1], offset)) {
        errorLine(body, "bad number");
        return true;
    }
    const std::string &hex = args[2];
    if (hex.size() % 2 != 0) {
        errorLine(body, "odd number of hex digits");
        return true;
    }
    Bytes bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = hexDigit(hex[2 * i]);
        const int lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            errorLine(body, "bad hex digit");
            return true;
        }
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    // The files have fixed sizes: a write that would reach past the end is
    // refused whole, so a bad offset never leaves half a record behind.
    if (offset > size || bytes.size() > size - offset) {
        errorLine(body, "write past the end of the file");
        return true;
    }
    // Inverts the first byte, for instance 0x12 to 0xED, while the answer stays that of a good
    // write; only reading back reveals it.
    if (!bytes.empty()
        && std::find(m_opts.corruptWrfile.begin(), m_opts.corruptWrfile.end(), m_wrfiles) != m_opts.corruptWrfile.end())
        bytes[0] = static_cast<unsigned char>(~bytes[0]);
    std::string error;
    // Success adds no text, so the prompt alone confirms the write.
    if (!m_station.write(args[0], offset, bytes, error))
        errorLine(body, error);
    return true;
}

} // namespace emu
