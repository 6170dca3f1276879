#include "ports/system_facts.h"

namespace tessaly {

const SystemFacts& systemFacts() {
    // The planner's command is a sh script: its one quoted command needs no
    // inner quotes.
    static constexpr SystemFacts kPosix{
        .pathSeparator = '/',
        .vlcCandidates = {"/usr/bin/vlc", "/usr/local/bin/vlc"},
        .programQuote = "",
        .activeOutsideQuotes = "",
    };
    return kPosix;
}

}  // namespace tessaly
