#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/channel_sim/channel_simulator.h"
#include "tools/channel_sim/grabber_settings.h"

int main(int argc, char** argv) {
    using namespace tessaly::sim;
    const ParsedArgs parsed = parseSimArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::fputs(simHelpText().c_str(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "channel_sim: %s (see --help)\n", parsed.error.c_str());
        return 2;
    }
    // Every thread inherits the blocked set; the main thread takes the signal.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        ChannelSimulator simulator(parsed.options);
        const int port = simulator.start();
        if (!parsed.options.settingsFile.empty()) {
            writeGrabberSettings(simulator, parsed.options.settingsFile);
        }
        std::printf("listening on %s:%d\n", parsed.options.host.c_str(), port);
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
        simulator.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "channel_sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
