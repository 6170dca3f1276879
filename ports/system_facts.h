#pragma once

#include <array>
#include <string_view>

namespace tessaly {

// What the programs' behaviour takes from the system they run on besides its
// ports. Passed in by the wiring (platform/shared/system_ports.h names the
// one of the system the build is for), so a test on one system can use the
// other's.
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

// The planner's command is a sh script: its one quoted command needs no
// inner quotes.
inline constexpr SystemFacts kPosixFacts{
    .pathSeparator = '/',
    .vlcCandidates = {"/usr/bin/vlc", "/usr/local/bin/vlc"},
    .programQuote = "",
    .activeOutsideQuotes = "",
};

// SCHTASKS takes the program of /TR up to its first blank unless it stands in
// quotes, written \" inside the quoted /TR. The command interpreter sees the
// path between those quotes as unquoted, where these characters would act.
inline constexpr SystemFacts kWindowsFacts{
    .pathSeparator = '\\',
    .vlcCandidates = {"C:\\Program Files\\VideoLAN\\VLC\\vlc.exe",
                      "C:\\Programme\\VideoLAN\\VLC\\vlc.exe"},
    .programQuote = "\\\"",
    .activeOutsideQuotes = "&|<>^",
};

}  // namespace tessaly
