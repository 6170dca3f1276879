#include "ports/system_facts.h"

namespace tessaly {

const SystemFacts& systemFacts() {
    // SCHTASKS takes the program of /TR up to its first blank unless it
    // stands in quotes, written \" inside the quoted /TR. The command
    // interpreter sees the path between those quotes as unquoted, where
    // these characters would act.
    static constexpr SystemFacts kWindows{
        .pathSeparator = '\\',
        .vlcCandidates = {"C:\\Program Files\\VideoLAN\\VLC\\vlc.exe",
                          "C:\\Programme\\VideoLAN\\VLC\\vlc.exe"},
        .programQuote = "\\\"",
        .activeOutsideQuotes = "&|<>^",
    };
    return kWindows;
}

}  // namespace tessaly
