#pragma once
#include "Link.h"

#include <QMap>
#include <QString>

#include <chrono>

// Everything a station's link needs, as one value: which port it is, what that
// port opens, how messages name it, how network links connect, how long a
// command waits and how often a closed port is tried again. Built once, from the INI (Settings::LoadLinkSettings) or from
// the command line's arguments, and handed whole to the terminal.
struct TLinkSettings {
    static constexpr std::chrono::milliseconds DefaultCommandTimeout{10000};
    static constexpr std::chrono::milliseconds DefaultReconnectInterval{5000};

    // The port's number: the texts name it "COM<n>". 0: none chosen.
    int PortNo = 0;
    // What the port opens: a serial device ("/dev/ttyUSB0", "COM5") or a
    // network address ("tcp://10.1.2.3:4001").
    QString Device;
    // How messages name the port; empty: Title()'s own form. The command-line
    // tool names a device given by its path so.
    QString Label;
    // The TLS authorities and the connect time-out of network links.
    TLinkOptions Options;
    // Silence of the controller after which a command (TTerminalCommand) fails.
    std::chrono::milliseconds CommandTimeout = DefaultCommandTimeout;
    // Every read whose result is kept or compared (the configuration, a
    // table, what a write compares against) is made twice and the two must
    // agree: the line has no checksum. Twice the line time. [read] verify=.
    bool VerifyReads = false;
    // How often the window tries to open the port again while it is closed.
    // [conn] reconnect= in milliseconds.
    std::chrono::milliseconds ReconnectInterval = DefaultReconnectInterval;

    // Port number n, opening what the map of the settings gives it (PortDevice):
    // its entry, else COM<n> on Windows, /dev/ttyS<n-1> elsewhere.
    static TLinkSettings ForPort(int n, const QMap<int, QString> &portMap = {});

    // The label; else "COM<n>", and where port n opens another device, that
    // device too: "COM7 (/dev/ttyS6)".
    QString Title() const;
    // How the station library names the station's port: the label, else "COM<n>".
    QString Name() const;
};

// The link of a device named on the command line: a path as the shell means
// it (made absolute where it exists), a bare name ("ttyUSB0") as the serial
// port looks it up in /dev, a network address as it is; messages name it as
// given.
TLinkSettings LinkSettingsForDevice(const QString &device);
