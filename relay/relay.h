#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ports/clock.h"
#include "ports/message_log.h"
#include "ports/shell.h"

namespace tessaly {

// What the relay reaches outside: the shell that starts the recorder and
// tells how it ended, the clock it paces restarts with, and the log that gets
// each of its lines as it happens.
struct RelayPorts {
    Shell& shell;
    Clock& clock;
    MessageLog& log;
};

// A restart waits this long, and a recorder is started again at most this
// often per planned recording.
inline constexpr std::chrono::seconds kRelayRestartPause{5};
inline constexpr int kRelayMaxRestarts = 10;
// After the planned minutes the recorder still joins its parts and runs
// mkvmerge; a crash in that time is still worth a restart.
inline constexpr std::chrono::minutes kRelayFinishingTime{5};

// Forwick: starts `installDir` + tag + ".exe" with the parameter text
// "<minutes> <index>" and `installDir` as working directory, and stays until
// it ends. `args` are the program's arguments without its name: tag, minutes,
// index; missing ones read as empty, further ones are ignored. `installDir`
// ends in "/".
//
// A recorder ends by itself with status 0 (its Matroska file was made, or its
// window was closed) or 1 (the recording failed or ended unfinished). Any
// other end (killed, crashed) is abnormal: while the planned minutes (and the
// finishing time after them) last, the recorder is started again by the same
// command line after kRelayRestartPause, at most kRelayMaxRestarts times, and
// every restart is logged. A recorder that is missing or cannot be started
// is logged as one line "<type name>: <message>".
//
// The result is the exit status: the recorder's own when it ended by itself,
// 1 when it could not be started, ended abnormally for the last time, or
// the arguments could not be used.
[[nodiscard]] int runRelay(const std::vector<std::string>& args, const std::string& installDir,
                           RelayPorts ports);

}  // namespace tessaly
