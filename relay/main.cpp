#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/posix_shell.h"
#include "platform/linux/system_clock.h"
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
    try {
        NoEventPump pump;
        tessaly::SystemClock clock;
        tessaly::PosixShell shell(pump, clock);
        std::string folder = tessaly::installDir().string();
        if (!folder.ends_with('/')) folder += '/';
        return tessaly::runRelay(args, folder, shell, std::cout);
    } catch (const std::exception& error) {
        std::cout << "Exception: " << error.what() << std::endl;
    }
    return 0;
}
