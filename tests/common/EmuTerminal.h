#pragma once
// A TTerminal on tarn-emu's line, as the core's tests talk to the controller.
#include "common/EmuProcess.h"
#include "terminal/Terminal.h"

#include <QTest>

#include <memory>

// The terminal opened on the emulator's line as port portNo. The greeting's
// prompt passes before the first command (a controller silent from the start
// sends none, and none is waited for).
inline std::unique_ptr<TTerminal> OpenOnEmulator(const EmuProcess &emu, int portNo = 3)
{
    auto terminal = std::make_unique<TTerminal>();
    terminal->SetLinkSettings(TLinkSettings::ForPort(portNo, {{portNo, emu.device()}}));
    terminal->Open();
    if (emu.greets())
        (void)QTest::qWaitFor([&emu] { return !emu.record().isEmpty(); }, 1000);
    return terminal;
}
