#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/message_log.h"
#include "common/utf8_path.h"
#include "platform/shared/system_clock.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/windows/wide_text.h"
#include "platform/windows/win_shell.h"
using NativeShell = tessaly::WinShell;
constexpr char kSeparator = '\\';
// The console shows its text in its own code page; a character it lacks
// leaves the line as it is.
std::string forConsole(const std::string& utf8) {
    const UINT codePage = GetConsoleOutputCP();
    return tessaly::toCodePage(utf8, codePage != 0 ? codePage : GetOEMCP()).value_or(utf8);
}
#else
#include "platform/posix/posix_shell.h"
using NativeShell = tessaly::PosixShell;
constexpr char kSeparator = '/';
std::string forConsole(const std::string& utf8) {
    return utf8;
}
#endif
#include "ports/event_pump.h"
#include "ports/install_dir.h"
#include "relay/relay.h"

namespace {

// The relay has no window; only the waiting start would pump, and it never waits.
class NoEventPump final : public tessaly::EventPump {
public:
    void processMessages() override {}
    void processPaintEvents() override {}
    [[nodiscard]] bool terminated() const override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::filesystem::path installDir = tessaly::installDir();
    const std::string folder = tessaly::utf8FromPath(installDir);
    // The relay runs from a planned job where nobody reads its output: what it
    // says also goes to the message file.
    std::ostringstream report;
    int status = 0;
    try {
        NoEventPump pump;
        tessaly::SystemClock clock;
        NativeShell shell(pump, clock);
        status = tessaly::runRelay(
            args, folder.ends_with(kSeparator) ? folder : folder + kSeparator, shell, report);
    } catch (const std::exception& error) {
        report << "Exception: " << error.what() << std::endl;
    }
    std::cout << forConsole(report.str()) << std::flush;
    std::istringstream lines(report.str());
    for (std::string line; std::getline(lines, line);) {
        (void)tessaly::appendMessageLog(installDir, "Forwick", line);
    }
    return status;
}
