/*
 * Turns the command line into an Options object and refuses what makes no sense. parseOptions()
 * looks each argument up in tables that tie a name to a field, and treats the few options that
 * need more than a plain store by hand. Checks that involve several options, and the default gap,
 * wait until the loop is over, so the order of the arguments does not matter to them. Complaints
 * go to stderr, while the help and the version go to stdout.
 */
#include "Options.h"

#include "Listener.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace emu {

namespace {

// Keep this in step with parseOptions(): the option names, the default gap of 50 and the limit of
// 898 are written out in both places.
const char kHelp[] =
"Usage: tarn-emu [--dir DIR] [--link PATH | --device DEV | --listen HOST:PORT] [--baud N]\n"
"                [--record FILE] [--gate TEXT] [faults]\n"
"\n"
"Stands in for the fuel-station controller at the other end of the serial cable.\n"
"Prints the line's path as the first line on stdout, then sends the greeting\n"
"\"tarn controller emulator\" and the prompt '>'. Ctrl+C (byte 3) cuts short the answer being\n"
"sent (and drops a half-typed line): what is still to go is dropped, then \"^C\" and the prompt.\n"
"\n"
"  --dir DIR            folder with the controller's files (default: ./station); created if missing.\n"
"                       'config' (898 bytes) and 'tanks.tbl' (25600 bytes) are seeded with a sample\n"
"                       station when missing; a file of another size is padded or cut to its size\n"
"  --link PATH          make PATH a symlink to the pseudo-terminal's slave (replacing an old symlink)\n"
"  --device DEV         act as the controller on a real serial device instead of a pseudo-terminal\n"
"  --listen HOST:PORT   act as the controller behind a TCP port instead of a pseudo-terminal: HOST\n"
"                       is a loopback address (127.0.0.1, any 127.x.y.z, or [::1]), nothing else;\n"
"                       PORT 0 picks a free port. The first line on stdout is then HOST:PORT with\n"
"                       the port bound. One connection at a time (others wait until it leaves);\n"
"                       each gets the greeting and the prompt; the emulator outlives them\n"
"  --baud N             pace output (and account input) at N baud, 10 bits a byte; default: full speed\n"
"  --record FILE        append one line per received command and per prompt sent:\n"
"                         <us since start>\\tcmd\\t<raw bytes before the CR, escaped>\n"
"                         <us since start>\\tprompt\\t\n"
"                       printable ASCII as is, backslash as \\\\, other bytes as \\xHH\n"
"                       (and the gate's lines, below)\n"
"  --help               show this text\n"
"  --version            show the version\n"
"Every option with a value may also be given as --name=value.\n"
"\n"
"Gate (for tests: act at an exact point of the protocol; all else runs at full speed or at --baud):\n"
"  --gate TEXT          hold the first command whose line (the bytes before the CR, LF bytes left\n"
"                       out) starts with TEXT, such as \"wrfile config \" or \"rdfile tanks.tbl 4800\".\n"
"                       The command runs (a wrfile is stored) and its echo goes out; the rest of\n"
"                       its answer, the prompt included, waits for the release: the command has\n"
"                       reached the controller and its answer is not back. Once the echo is out,\n"
"                       the emulator prints \"gate\\t<command>\" on stdout and records\n"
"                         <us since start>\\tgate\\t<command>\n"
"                       (the command escaped as in the record). Commands received meanwhile are\n"
"                       recorded at once and run after the release, as a busy controller's are\n"
"  --gate-count N       hold the N-th command that matches instead of the first\n"
"  --gate-before-run    hold the command before it runs: no echo and nothing stored until the\n"
"                       release; the notice comes once the answers before it are out\n"
"  SIGUSR1              releases the held command (recorded as \"<us>\\trelease\\t\"); with none\n"
"                       held it does nothing. Only one command is ever held\n"
"\n"
"Faults:\n"
"  --single-crlf-echo   echo commands with CR LF instead of CR CR LF\n"
"  --silent-after K     answer the first K commands, then ignore everything\n"
"                       (K=0: never answer, not even the greeting)\n"
"  --hangup-after K     answer K commands; when command K+1 arrives, hang up\n"
"                       (close the pseudo-terminal) and exit 0\n"
"  --hangup-mid-reply K send half of the reply to command K (1-based), then hang up and exit 0\n"
"  --garbage-rdfile     answer rdfile with a text line that is not hexadecimal (\"file system busy\")\n"
"  --truncate K         rdfile returns at most the first K bytes of the requested range\n"
"  --chunk K            send replies in pieces of K bytes ...\n"
"  --gap MS             ... with MS milliseconds between pieces (default 50 with --chunk)\n"
"  --fail-wrfile K      the K-th wrfile (1-based) is echoed, not stored, and never answered\n"
"                       (no prompt): the tool times out\n"
"  --corrupt-wrfile K   the K-th wrfile (1-based) is answered as usual but stored with its first\n"
"                       byte inverted; may be given more than once\n"
"  --hangup-after-wrfile K  store the K-th wrfile (1-based), then hang up and exit 0\n"
"                       without answering it: only the reply is lost\n"
"  --config-size K      the controller's 'config' holds only its first K bytes (0..898;\n"
"                       0: there is no 'config', rdfile answers with no lines); a wrfile\n"
"                       stores as usual and lengthens it\n"
"\n"
"Shell (a command ends at CR; LF bytes are ignored; lines over 1024 bytes are refused):\n"
"  rdfile NAME OFFSET COUNT   hex dump, 16 bytes a line (COUNT 0 or past the end: to the end)\n"
"  wrfile NAME OFFSET HEX     store the bytes at OFFSET. The files have fixed sizes: a write\n"
"                             reaching past the end is refused whole and nothing is stored\n"
"  reload                     answers OK\n"
"Every answer starts with the echo (command, CR CR LF) and ends with the prompt '>'.\n";

// Accepts plain decimal digits from min up to 1000000000 and writes out only on success. A null
// text, which is what a missing value arrives as, is refused like an empty one.
bool number(const char *text, long min, long &out)
{
    if (!text || !*text)
        return false;
    // strtol() alone would let leading blanks and a sign through: "+5" and " 5" stop here, while
    // "007" passes as 7.
    for (const char *p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    // strtol() reports overflow through errno but does not clear it on success, so an old error
    // would look like a new one.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // The upper limit fits a 32-bit long. It also keeps the byte time that Line derives from the
    // baud rate at 10 ns or more, never at zero, which would mean full speed.
    if (errno || *end || v < min || v > 1000000000L)
        return false;
    out = v;
    return true;
}

// "HOST:PORT" or "[HOST]:PORT" on a loopback address; says what is wrong on stderr.
bool listenAddress(const char *text, Options &opts)
{
    const std::string value = text ? text : "";
    // The last colon is the separator, since an IPv6 host has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080", and the brackets come off next.
    const std::size_t colon = value.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : value.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    long port = -1;
    // A text without a colon leaves the host empty, as "[]:80" does, and the test for that comes
    // first, so the port is not parsed then. number() knows no upper limit for ports, hence the
    // extra comparison: 65535 passes, 65536 does not.
    if (host.empty() || !number(value.c_str() + colon + 1, 0, port) || port > 65535) {
        std::fputs("tarn-emu: --listen needs HOST:PORT (such as 127.0.0.1:0)\n", stderr);
        return false;
    }
    if (!Listener::isLoopback(host)) {
        std::fprintf(stderr, "tarn-emu: --listen: %s is not a loopback address in digits (127.0.0.0/8, ::1): "
                             "the emulator listens on this machine only\n", host.c_str());
        return false;
    }
    // Stored only after both checks, so a refused value leaves opts as it was.
    opts.listenHost = host;
    opts.listenPort = port;
    return true;
}

} // namespace

// Returns -1 when all arguments were accepted, 0 once the help or the version has been printed,
// and 2 after a complaint. On 2, opts may already hold the values that came before the bad one.
int parseOptions(int argc, char **argv, Options &opts)
{
    struct Numeric { const char *name; long *target; long min; };
    // The last column is the smallest value accepted: 1 where the option counts from one or needs
    // a real size, 0 where zero has a meaning of its own, as in --silent-after 0.
    const Numeric numerics[] = {
        {"--baud", &opts.baud, 1},
        {"--silent-after", &opts.silentAfter, 0},
        {"--hangup-after", &opts.hangupAfter, 0},
        {"--hangup-mid-reply", &opts.hangupMidReply, 1},
        {"--truncate", &opts.truncate, 0},
        {"--chunk", &opts.chunk, 1},
        {"--gap", &opts.gapMs, 0},
        {"--fail-wrfile", &opts.failWrfile, 1},
        {"--hangup-after-wrfile", &opts.hangupAfterWrfile, 1},
        {"--config-size", &opts.configSize, 0},
        {"--gate-count", &opts.gateCount, 1},
    };
    struct Text { const char *name; std::string *target; };
    // An option listed here needs no other code. --listen is handled separately because its value
    // is split over two fields.
    const Text texts[] = {
        {"--dir", &opts.dir}, {"--link", &opts.link},
        {"--device", &opts.device}, {"--record", &opts.record},
        {"--gate", &opts.gate},
    };
    struct Flag { const char *name; bool *target; };
    const Flag flags[] = {
        {"--single-crlf-echo", &opts.singleCrlfEcho},
        {"--garbage-rdfile", &opts.garbageRdfile},
        {"--gate-before-run", &opts.gateBeforeRun},
    };

    for (int i = 1; i < argc; ++i) {
        // "--name=value" is "--name value".
        std::string name = argv[i];
        const char *inlineValue = nullptr;
        if (name.compare(0, 2, "--") == 0) {
            const std::size_t eq = name.find('=');
            if (eq != std::string::npos) {
                // Points into argv rather than into name, so cutting name short does not touch it.
                // Only the first '=' splits: "--record=a=b" gives the value "a=b".
                inlineValue = argv[i] + eq + 1;
                name.resize(eq);
            }
        }
        const char *arg = name.c_str();
        // The option's value: inline, or the next argument.
        auto takeValue = [&]() -> const char * {
            if (inlineValue)
                return inlineValue;
            // Moves i on, so the loop does not see the value as an argument. Call it only once the
            // name has matched, and once per option, or it would swallow the argument after it.
            return i + 1 < argc ? argv[++i] : nullptr;
        };
        // Answered on the spot: arguments further right are not looked at, but a mistake further
        // left has already ended the run with 2. With a value attached, as in "--help=x", it falls
        // through to the unknown arguments.
        if (!inlineValue && (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!inlineValue && !std::strcmp(arg, "--version")) {
            // TARN_VERSION has to be a string literal, as the compiler joins it to the name.
            std::puts("tarn-emu " TARN_VERSION);
            return 0;
        }
        bool known = false;
        for (const Flag &f : flags) {
            // A flag takes no value, so "--garbage-rdfile=1" does not match and ends up as
            // unknown.
            if (!inlineValue && !std::strcmp(arg, f.name)) {
                *f.target = true;
                known = true;
            }
        }
        for (const Text &t : texts) {
            if (!std::strcmp(arg, t.name)) {
                const char *value = takeValue();
                // Refusing an empty text, whether from "--link=" or from an empty argument, lets
                // the checks after the loop take an empty field as an option that was not given.
                if (!value || !*value) {
                    std::fprintf(stderr, "tarn-emu: %s needs a value\n", arg);
                    return 2;
                }
                *t.target = value;
                known = true;
            }
        }
        for (const Numeric &n : numerics) {
            if (!std::strcmp(arg, n.name)) {
                // A missing value, a word and a number below the minimum all end here with the
                // same message. When an option is repeated, the last value wins.
                if (!number(takeValue(), n.min, *n.target)) {
                    std::fprintf(stderr, "tarn-emu: %s needs a whole number >= %ld\n", arg, n.min);
                    return 2;
                }
                known = true;
            }
        }
        if (!std::strcmp(arg, "--listen")) {
            // The message has already been printed, since listenAddress() tells a malformed value
            // from a host that is not loopback.
            if (!listenAddress(takeValue(), opts))
                return 2;
            known = true;
        }
        if (!std::strcmp(arg, "--corrupt-wrfile")) {
            long k = 0;
            if (!number(takeValue(), 1, k)) {
                std::fprintf(stderr, "tarn-emu: %s needs a whole number >= 1\n", arg);
                return 2;
            }
            // Repeats add up instead of replacing each other: giving 2 and then 5 keeps both,
            // which is why this option is not in the table of numbers.
            opts.corruptWrfile.push_back(k);
            known = true;
        }
        if (!known) {
            // Nothing matched, so takeValue() has not moved i and argv[i] is still the argument as
            // typed, with any "=value" part.
            std::fprintf(stderr, "tarn-emu: unknown argument '%s' (see --help)\n", argv[i]);
            return 2;
        }
    }
    // Each of the three picks what the line is or how it is reached, so at most one may be set;
    // with none the sum is 0 and passes.
    if (int(!opts.link.empty()) + int(!opts.device.empty()) + int(!opts.listenHost.empty()) > 1) {
        std::fputs("tarn-emu: --link, --device and --listen exclude each other\n", stderr);
        return 2;
    }
    if (opts.configSize > 898) {
        std::fputs("tarn-emu: --config-size is at most 898\n", stderr);
        return 2;
    }
    // A count of 1 is taken as not given, so only another count, or --gate-before-run, calls for a
    // gate text.
    if (opts.gate.empty() && (opts.gateCount != 1 || opts.gateBeforeRun)) {
        std::fputs("tarn-emu: --gate-count and --gate-before-run need --gate\n", stderr);
        return 2;
    }
    // number() lets no negative gap through, so one below zero means that --gap was not given. An
    // explicit 0 stays 0 even with --chunk, and the pieces then follow each other without a pause.
    if (opts.gapMs < 0)
        opts.gapMs = opts.chunk > 0 ? 50 : 0;
    return -1;
}

} // namespace emu
