// Stands in for a recorder: appends its arguments and working folder to
// "args.txt" in its working folder, then ends. While "crash-once" lies in the
// folder, it removes it and ends as a crashed program does.

#include <filesystem>
#include <fstream>

#include "common/utf8_path.h"

int main(int argc, char** argv) {
    {
        std::ofstream out("args.txt", std::ios::binary | std::ios::app);
        for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
        out << tessaly::utf8FromPath(std::filesystem::current_path()) << '\n';
    }
    std::error_code ec;
    if (std::filesystem::remove("crash-once", ec)) {
        return static_cast<int>(0xC0000005u);  // an access violation's status
    }
    return 0;
}
