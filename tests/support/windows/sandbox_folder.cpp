#include "tests/support/sandbox.h"

namespace tessaly::test {

// A folder with a blank and umlauts, as a user's may be: every name that
// crosses into Win32 must keep them.
std::string_view sandboxFolderPrefix() {
    return "Tessaly Pr\xc3\xbc"
           "fung \xc3\x84-";
}

}  // namespace tessaly::test
