#include "LinkAddress.h"

#include "config/Error.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace {

struct Scheme {
    const char *Name;
    TLinkKind Kind;
    bool Tls;
};

constexpr Scheme Schemes[] = {
    {"tcp", TLinkKind::Tcp, false},
    {"tcp+tls", TLinkKind::Tcp, true},
    {"rfc2217", TLinkKind::Rfc2217, false},
    {"rfc2217+tls", TLinkKind::Rfc2217, true},
};

QString schemeOf(TLinkKind kind, bool tls)
{
    for (const Scheme &s : Schemes) {
        if (s.Kind == kind && s.Tls == tls)
            return QLatin1String(s.Name);
    }
    return {};
}

[[noreturn]] void bad(const QString &text, const QString &why)
{
    throw TError(QStringLiteral("Адрес «%1»: %2").arg(MaskedAddress(text), why), {}, TErrorKind::Input);
}

// A host name or an IP address: letters, digits, '-', '.' (and an IPv6 address).
bool validHost(const QString &host)
{
    if (host.isEmpty())
        return false;
    QHostAddress ip;
    if (ip.setAddress(host))
        return true;
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9-]{1,63})*\\.?$"));
    return host.size() <= 253 && name.match(host).hasMatch();
}

} // namespace

QString TLinkAddress::HostPort() const
{
    const bool ipv6 = Host.contains(QLatin1Char(':'));
    return ipv6 ? QStringLiteral("[%1]:%2").arg(Host).arg(Port) : QStringLiteral("%1:%2").arg(Host).arg(Port);
}

QString TLinkAddress::KindTitle() const
{
    if (Kind == TLinkKind::Serial)
        return QStringLiteral("последовательный порт");
    const QString base = Kind == TLinkKind::Tcp ? QStringLiteral("TCP") : QStringLiteral("RFC 2217");
    return Tls ? base + QStringLiteral(" + TLS") : base;
}

QString TLinkAddress::ToString() const
{
    if (Kind == TLinkKind::Serial)
        return Device;
    return QStringLiteral("%1://%2").arg(schemeOf(Kind, Tls), HostPort());
}

bool LooksLikeNetworkAddress(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(text.trimmed()).hasMatch();
}

QString MaskedAddress(const QString &text)
{
    if (!LooksLikeNetworkAddress(text))
        return text;
    // The user information ends at the last '@' before the path; its
    // password, after the first ':'.
    const qsizetype start = text.indexOf(QStringLiteral("://")) + 3;
    qsizetype end = text.indexOf(QLatin1Char('/'), start);
    if (end < 0)
        end = text.size();
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < start)
        return text;
    const qsizetype colon = text.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon > at)
        return text;
    return text.left(colon + 1) + QStringLiteral("***") + text.mid(at);
}

namespace {

// text: how the messages name the address.
TLinkAddress makeAddress(TLinkKind kind, bool tls, const QString &host, int port, const QString &text)
{
    TLinkAddress a;
    a.Kind = kind;
    a.Tls = tls;
    a.Host = host.trimmed();
    if (a.Host.startsWith(QLatin1Char('[')) && a.Host.endsWith(QLatin1Char(']')))
        a.Host = a.Host.mid(1, a.Host.size() - 2);
    if (!validHost(a.Host))
        bad(text, QStringLiteral("неверное имя или IP-адрес сервера"));
    if (port < 1 || port > 65535)
        bad(text, QStringLiteral("номер TCP-порта должен быть от 1 до 65535"));
    a.Port = quint16(port);
    return a;
}

} // namespace

TLinkAddress MakeNetworkAddress(TLinkKind kind, bool tls, const QString &host, int port)
{
    return makeAddress(kind, tls, host, port, QStringLiteral("%1:%2").arg(host.trimmed()).arg(port));
}

TLinkAddress ParseLinkAddress(const QString &text)
{
    if (!LooksLikeNetworkAddress(text)) {
        TLinkAddress a;
        a.Device = text;
        return a;
    }
    const QString trimmed = text.trimmed();
    const qsizetype sep = trimmed.indexOf(QStringLiteral("://"));
    const QString scheme = trimmed.left(sep).toLower();
    const Scheme *found = nullptr;
    for (const Scheme &s : Schemes) {
        if (scheme == QLatin1String(s.Name))
            found = &s;
    }
    if (!found)
        bad(text, QStringLiteral("вид связи «%1» неизвестен (известны tcp://, rfc2217://, tcp+tls://, "
                                 "rfc2217+tls://)").arg(scheme));
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        bad(text, QStringLiteral("ожидается %1://сервер:порт").arg(scheme));
    if (!url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        || url.hasQuery() || url.hasFragment())
        bad(text, QStringLiteral("после сервера и порта ничего не должно быть"));
    if (url.port() == -1)
        bad(text, QStringLiteral("не указан TCP-порт (%1://сервер:порт)").arg(scheme));
    return makeAddress(found->Kind, found->Tls, url.host(), url.port(), text);
}
