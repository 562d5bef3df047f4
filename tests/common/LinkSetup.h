#pragma once
// A test's changes to one part of a terminal's link settings, the rest kept.
#include "terminal/Terminal.h"

#include <QString>

#include <chrono>

// The silence after which the terminal's commands fail.
inline void SetCommandTimeout(TTerminal &terminal, std::chrono::milliseconds timeout)
{
    TLinkSettings s = terminal.LinkSettings();
    s.CommandTimeout = timeout;
    terminal.SetLinkSettings(s);
}

// Port number portNo, opening device (a serial device or a network address).
inline void SetPort(TTerminal &terminal, int portNo, const QString &device)
{
    TLinkSettings s = terminal.LinkSettings();
    s.PortNo = portNo;
    s.Device = device;
    terminal.SetLinkSettings(s);
}
