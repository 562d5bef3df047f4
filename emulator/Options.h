#pragma once

#include <string>
#include <vector>

namespace emu {

struct Options {
    std::string dir = "station";
    std::string link;
    std::string device;
    std::string record;
    std::string listenHost;        // empty: no --listen
    long listenPort = -1;          // with --listen: 0 picks a free port
    long baud = 0;                 // 0: full speed

    bool singleCrlfEcho = false;
    long silentAfter = -1;         // -1: off
    long hangupAfter = -1;
    long hangupMidReply = -1;      // 1-based command number
    bool garbageRdfile = false;
    long truncate = -1;
    long chunk = 0;                // 0: whole replies
    long gapMs = -1;               // -1: default (50 ms with --chunk)
    long failWrfile = -1;          // 1-based wrfile number
    std::vector<long> corruptWrfile; // 1-based wrfile numbers stored with their first byte inverted
    long hangupAfterWrfile = -1;   // 1-based wrfile number: stored, then hang up unanswered
    long configSize = -1;          // -1: "config" whole; 0: no "config"; K: only its first K bytes

    std::string gate;              // empty: no gate; else the start of the command line to hold
    long gateCount = 1;            // hold the N-th command that matches
    bool gateBeforeRun = false;    // hold the command itself (no echo, not run) rather than its reply
};

// Parses argv into opts. Returns -1 to go on, otherwise the exit code
// (0 after --help, 2 after a usage error, reported on stderr).
int parseOptions(int argc, char **argv, Options &opts);

} // namespace emu
