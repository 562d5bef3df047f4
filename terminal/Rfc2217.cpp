/*
 * Carries serial data through a Telnet session and keeps the negotiation out of the reader's
 * sight. Start() resets the session and sends the requests; onSocketData() then sorts the incoming
 * bytes into data for m_in, option verbs for command() and subnegotiations for subnegotiation().
 * The server's agreement to the COM port option releases the port settings, and its answers are
 * ticked off in m_acknowledged. The session settles once per Start(), through checkReady() when
 * everything is agreed or through fail() at the first refusal.
 */
#include "Rfc2217.h"

#include <cstring>

namespace {

// The settings the link asks for: code, value, and how the text names it.
struct Setting {
    // Also the index into m_acknowledged, which has 6 entries, so a code must stay below 6.
    unsigned char Code;
    // The server's answer is compared with this byte for byte, length included.
    QByteArray Value;
    const char *Name;
};

const QList<Setting> &settings()
{
    // The baud rate is 4 bytes, high byte first: 0x2580 is 9600. Its length is given explicitly
    // because the literal starts with zero bytes, where a C string would end.
    static const QList<Setting> list{
        {TRfc2217Stream::SetBaud, QByteArray("\x00\x00\x25\x80", 4), "скорость 9600"},
        {TRfc2217Stream::SetDataSize, QByteArray(1, 8), "8 бит данных"},
        {TRfc2217Stream::SetParity, QByteArray(1, 1), "без чётности"},
        {TRfc2217Stream::SetStopSize, QByteArray(1, 1), "1 стоповый бит"},
        {TRfc2217Stream::SetControl, QByteArray(1, 1), "без управления потоком"},
    };
    return list;
}

// What this side agrees to do when the server sends DO; anything else is answered with WONT.
bool supportedHere(unsigned char option)
{
    return option == TRfc2217Stream::OptBinary || option == TRfc2217Stream::OptSga
        || option == TRfc2217Stream::OptComPort;
}

// What the server may do when it offers WILL. The COM port option is absent because this side is
// the client that asks for it, so such an offer gets DONT.
bool supportedThere(unsigned char option)
{
    return option == TRfc2217Stream::OptBinary || option == TRfc2217Stream::OptSga;
}

} // namespace

TRfc2217Stream::TRfc2217Stream(QIODevice *socket, QObject *parent) : QIODevice(parent), m_socket(socket)
{
    connect(m_socket, &QIODevice::readyRead, this, &TRfc2217Stream::onSocketData);
    // The counts passed on are the socket's: doubled bytes and negotiation are included, so they
    // can exceed what was written to this stream.
    connect(m_socket, &QIODevice::bytesWritten, this, &QIODevice::bytesWritten);
}

// Only the value is escaped. 8 data bits go out as FF FA 2C 02 08 FF F0.
QByteArray TRfc2217Stream::Subnegotiation(unsigned char code, const QByteArray &value)
{
    QByteArray out;
    out += char(Iac);
    out += char(Sb);
    out += char(OptComPort);
    out += char(code);
    for (char c : value) {
        out += c;
        if (uchar(c) == Iac)
            out += c;
    }
    out += char(Iac);
    out += char(Se);
    return out;
}

void TRfc2217Stream::Start()
{
    m_in.clear();
    m_parse = Parse::Data;
    m_us.fill({});
    m_him.fill({});
    m_acknowledged.fill(false);
    m_settingsSent = m_ready = false;
    m_failure.clear();
    // Unbuffered, so that QIODevice keeps no second store of received bytes and Pending() shows
    // all that is unread.
    if (!isOpen())
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    QByteArray hello;
    for (unsigned char option : {OptBinary, OptSga}) {
        // Marked before sending, so that command() takes the server's DO or WILL as the answer to
        // this request and does not reply to it again.
        m_us[option].Requested = m_him[option].Requested = true;
        hello += char(Iac);
        hello += char(Will);
        hello += char(option);
        hello += char(Iac);
        hello += char(Do);
        hello += char(option);
    }
    // Offered in one direction only: the server is not asked to perform this option itself.
    m_us[OptComPort].Requested = true;
    hello += char(Iac);
    hello += char(Will);
    hello += char(OptComPort);
    m_socket->write(hello);
}

void TRfc2217Stream::sendCommand(unsigned char verb, unsigned char option)
{
    const char bytes[3] = {char(Iac), char(verb), char(option)};
    m_socket->write(bytes, 3);
}

void TRfc2217Stream::sendSettings()
{
    // A server may repeat its DO; the settings still go out once per Start().
    if (m_settingsSent)
        return;
    m_settingsSent = true;
    QByteArray out;
    for (const Setting &s : settings())
        out += Subnegotiation(s.Code, s.Value);
    m_socket->write(out);
}

void TRfc2217Stream::fail(const QString &text)
{
    // The first reason is kept, and a refusal that comes after the session is ready no longer
    // changes the outcome.
    if (!m_failure.isEmpty() || m_ready)
        return;
    m_failure = text;
    emit Settled();
}

void TRfc2217Stream::checkReady()
{
    if (m_ready || !m_failure.isEmpty())
        return;
    // SUPPRESS-GO-AHEAD is requested but not required: a server that refuses it can still become
    // ready.
    if (!m_us[OptBinary].Enabled || !m_him[OptBinary].Enabled || !m_us[OptComPort].Enabled)
        return;
    for (const Setting &s : settings()) {
        if (!m_acknowledged[s.Code])
            return;
    }
    m_ready = true;
    emit Settled();
}

void TRfc2217Stream::command(unsigned char verb, unsigned char option)
{
    switch (verb) {
    case Do:
    case Dont: {
        Option &o = m_us[option];
        if (verb == Do && supportedHere(option)) {
            // A reply is sent only when the server's request changes something this side has not
            // asked for. Answering a repeated DO or the answer to our own WILL could keep both
            // sides replying without end.
            if (!o.Enabled && !o.Requested)
                sendCommand(Will, option);
            o.Enabled = true;
            o.Requested = false;
            if (option == OptComPort)
                sendSettings();
        } else if (verb == Do) {
            sendCommand(Wont, option);
        } else {
            // A DONT that answers our own WILL needs no reply; one that turns off an enabled
            // option is confirmed with WONT.
            if (o.Enabled && !o.Requested)
                sendCommand(Wont, option);
            // Taken before the reset below erases it: only the loss of an option that was on or
            // asked for is a failure.
            const bool wanted = o.Enabled || o.Requested;
            o = {};
            if (wanted && option == OptBinary)
                fail(QStringLiteral("сервер отказал в двоичном режиме Telnet (BINARY)"));
            if (wanted && option == OptComPort)
                fail(QStringLiteral("сервер не управляет портом по RFC 2217 (COM-PORT-OPTION отклонён); "
                                    "для простого TCP-сервера укажите адрес tcp://"));
        }
        break;
    }
    case Will:
    case Wont: {
        Option &o = m_him[option];
        if (verb == Will && supportedThere(option)) {
            if (!o.Enabled && !o.Requested)
                sendCommand(Do, option);
            o.Enabled = true;
            o.Requested = false;
        } else if (verb == Will) {
            sendCommand(Dont, option);
        } else {
            if (o.Enabled && !o.Requested)
                sendCommand(Dont, option);
            const bool wanted = o.Enabled || o.Requested;
            o = {};
            if (wanted && option == OptBinary)
                fail(QStringLiteral("сервер отказал в двоичном режиме Telnet (BINARY)"));
        }
        break;
    }
    default:
        break;
    }
    checkReady();
}

void TRfc2217Stream::subnegotiation(const QByteArray &body)
{
    // The body is the option, the code, then the value; anything shorter or for another option is
    // ignored.
    if (body.size() < 2 || uchar(body[0]) != OptComPort)
        return;
    const unsigned char code = uchar(body[1]);
    if (code <= ServerOffset)
        return;
    const QByteArray value = body.mid(2);
    for (const Setting &s : settings()) {
        if (code != s.Code + ServerOffset)
            continue;
        if (value != s.Value) {
            // Folds the answer into one number for the message, high byte first: 00 00 12 C0 is
            // reported as 4800.
            quint32 got = 0;
            for (char c : value)
                got = (got << 8) | uchar(c);
            fail(QStringLiteral("сервер не установил настройку порта «%1» (ответил значением %2)")
                     .arg(QString::fromUtf8(s.Name))
                     .arg(got));
            return;
        }
        m_acknowledged[s.Code] = true;
    }
    checkReady();
}

// The parser's position is kept in members, so a command split between two socket reads continues
// where it stopped.
void TRfc2217Stream::onSocketData()
{
    const QByteArray bytes = m_socket->readAll();
    // Compared after the loop, so that readyRead() is emitted at most once per call and not for
    // bytes that were negotiation alone.
    const qsizetype before = m_in.size();
    for (char ch : bytes) {
        const unsigned char c = uchar(ch);
        switch (m_parse) {
        case Parse::Data:
            if (c == Iac)
                m_parse = Parse::Iac;
            else
                m_in += ch;
            break;
        case Parse::Iac:
            if (c == Iac) {
                m_in += ch;
                m_parse = Parse::Data;
            } else if (c == Sb) {
                m_sub.clear();
                m_parse = Parse::Sub;
            } else if (c >= Will && c <= Dont) {
                // The verb waits here for the option byte, which may come only with the next read.
                m_verb = c;
                m_parse = Parse::Verb;
            } else {
                m_parse = Parse::Data; // NOP, GA, and the other one-byte commands
            }
            break;
        case Parse::Verb:
            m_parse = Parse::Data;
            command(m_verb, c);
            break;
        case Parse::Sub:
            if (c == Iac)
                m_parse = Parse::SubIac;
            else
                m_sub += ch;
            break;
        case Parse::SubIac:
            if (c == Iac) {
                m_sub += ch;
                m_parse = Parse::Sub;
            } else {
                m_parse = Parse::Data; // SE ends it
                subnegotiation(m_sub);
            }
            break;
        }
    }
    if (m_in.size() > before && isOpen())
        emit readyRead();
}

// Returns 0 when nothing is pending, which for a sequential device means no data yet.
qint64 TRfc2217Stream::readData(char *data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, m_in.size());
    if (n > 0) {
        std::memcpy(data, m_in.constData(), size_t(n));
        m_in.remove(0, n);
    }
    return n;
}

qint64 TRfc2217Stream::writeData(const char *data, qint64 size)
{
    QByteArray out;
    out.reserve(size + 8);
    for (qint64 i = 0; i < size; ++i) {
        out += data[i];
        if (uchar(data[i]) == Iac)
            out += data[i];
    }
    const qint64 written = m_socket->write(out);
    // The caller is told its own count, not the doubled one: 01 FF 02 puts 4 bytes on the socket
    // and returns 3. A partly accepted write is reported as an error.
    return written == out.size() ? size : -1;
}
