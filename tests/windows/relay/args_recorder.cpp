// Stands in for a recorder: writes its arguments and working folder to
// "args.txt" in its working folder, then ends.

#include <filesystem>
#include <fstream>

#include "common/utf8_path.h"

int main(int argc, char** argv) {
    std::ofstream out("args.txt", std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    out << tessaly::utf8FromPath(std::filesystem::current_path()) << '\n';
    return 0;
}
