#include "tests/support/sandbox.h"

namespace tessaly::test {

std::string_view sandboxFolderPrefix() {
    return "tessaly-test-";
}

}  // namespace tessaly::test
