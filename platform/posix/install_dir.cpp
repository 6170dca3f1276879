#include "ports/install_dir.h"

#include <system_error>

namespace tessaly {

std::filesystem::path installDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        // Without /proc the current directory is the best remaining guess.
        return std::filesystem::current_path(ec);
    }
    // The folder stays valid when the executable was replaced meanwhile.
    return exe.parent_path();
}

}  // namespace tessaly
