#pragma once

#include <array>
#include <string_view>

namespace tessaly {

// What the programs' behaviour takes from the system they run on besides its
// ports. One definition per system (platform/<system>/system_facts.cpp); the
// build links the one of the system it builds for.
struct SystemFacts {
    // The separator of the paths the programs write (PartsFolder,
    // "Dateiname") and of the install folder's text: the system's own, so the
    // values read right to the user and to scripts.
    char pathSeparator;
    // The VLC executables the monitor tries, first one found wins.
    std::array<std::string_view, 2> vlcCandidates;
    // The planner's task command: what quotes the program inside its quoted
    // command, and the characters that would act in the install folder's
    // path there.
    std::string_view programQuote;
    std::string_view activeOutsideQuotes;
};

[[nodiscard]] const SystemFacts& systemFacts();

}  // namespace tessaly
