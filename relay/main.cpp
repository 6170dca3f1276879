#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "common/message_log.h"
#include "platform/shared/system_ports.h"
#include "ports/event_pump.h"
#include "ports/message_log.h"
#include "relay/relay.h"

namespace {

// The relay has no window; only the waiting start would pump, and it never waits.
class NoEventPump final : public tessaly::EventPump {
public:
    void processMessages() override {}
    void processPaintEvents() override {}
    [[nodiscard]] bool terminated() const override { return false; }
};

// The relay runs from a planned job where nobody reads its output: each line
// goes to the console and to the message file as it happens, as the relay may
// stay for a whole night.
class RelayLog final : public tessaly::MessageLog {
public:
    explicit RelayLog(tessaly::SystemPorts& system)
        : system_(system), file_(system.installFolder(), "Forwick", system.clock(), {}) {}
    void append(const std::string& text) override {
        std::cout << system_.forConsole(text) << std::endl;
        file_.append(text);
    }

private:
    tessaly::SystemPorts& system_;
    tessaly::FileMessageLog file_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    NoEventPump pump;
    tessaly::SystemPorts system(pump);
    RelayLog log(system);
    return tessaly::runRelay(args, system.installFolderText(),
                             {system.shell(), system.clock(), log});
}
