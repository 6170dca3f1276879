#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ports/shell.h"

namespace tessaly {

// Forwick: opens `installDir` + tag + ".exe" with the parameter text
// "<minutes> <index>" and `installDir` as working directory, without waiting.
// `args` are the program's arguments without its name: tag, minutes, index;
// missing ones read as empty, further ones are ignored. `installDir` ends in
// "/". An error while building or starting (a program that is not there or
// cannot run) is written to `out` as one line "<type name>: <message>". The
// result is the exit status, always 0.
[[nodiscard]] int runRelay(const std::vector<std::string>& args, const std::string& installDir,
                           Shell& shell, std::ostream& out);

}  // namespace tessaly
