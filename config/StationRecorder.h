#pragma once
// Where a station's events (a read, the backup before a write, a write) are
// recorded, as the station's operations (terminal/StationOps) see it: the
// station library fills it (library/Recorder), and neither room knows the
// other. Empty: nowhere to record.
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct TStationEvent {
    // Incident: a write stopped or failed after it sent something; Note says
    // how and what the controller holds.
    enum class TKind { Read, Backup, Write, Incident };
    TKind Kind = TKind::Read;
    const TTerminalConfig *Config = nullptr; // read; held before the write; written
    const TTankTables *Tables = nullptr;
    QByteArray Image;   // the controller's "config" as it came or went, byte for byte
    QString Port;       // Read: the port it came through ("COM3", "/dev/ttyUSB0")
    int Changes = 0;    // Write: the differences written
    bool Verified = false; // Write: read back and compared
    bool Stopped = false;  // Incident: the user stopped it (else it failed)
    QString Note;          // Incident: the failure's words, what the controller holds last
};

struct TStationRecorder {
    // Records the event. A failure stops nothing: it returns the words the
    // user reads ("Библиотека станций: ..."), empty when the event is recorded.
    std::function<QString(const TStationEvent &event)> Record;
    // How statements name the place, for the backup:
    QString Name;   // "библиотека станций", as in "<Name> и файл <file>"
    QString WillGo; // where it will go: "библиотека станций, ревизия «Перед записью» (/lib)"
    QString Went;   // where it went: "в библиотеке станций /lib"
    // For a Backup event: where the place already holds what the controller
    // holds, so that no new revision is made ("библиотека станций, ревизия
    // «Чтение, COM1» от 18.12.2026 01:45 (/lib)"); empty: it goes as WillGo says.
    std::function<QString(const TStationEvent &event)> AlreadyHeld;

    bool IsSet() const { return bool(Record); }
};
