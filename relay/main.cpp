#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/message_log.h"
#include "platform/shared/system_ports.h"
#include "ports/event_pump.h"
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
    NoEventPump pump;
    tessaly::SystemPorts system(pump);
    // The relay runs from a planned job where nobody reads its output: what it
    // says also goes to the message file.
    std::ostringstream report;
    int status = 0;
    try {
        status = tessaly::runRelay(args, system.installFolderText(), system.shell(), report);
    } catch (const std::exception& error) {
        report << "Exception: " << error.what() << std::endl;
    }
    std::cout << system.forConsole(report.str()) << std::flush;
    std::istringstream lines(report.str());
    for (std::string line; std::getline(lines, line);) {
        (void)tessaly::appendMessageLog(system.installFolder(), "Forwick", line);
    }
    return status;
}
