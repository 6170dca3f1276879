#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/channel_sim/channel_simulator.h"

namespace tessaly::test {

// The base media cache shared by every test of the run (and the integration tests).
inline std::filesystem::path simCache() {
    return std::filesystem::temp_directory_path() / "tessaly-sim-cache";
}

// A simulator on a free loopback port, stopped when the object goes.
struct RunningSim {
    explicit RunningSim(sim::SimOptions options = {}) {
        options.port = 0;
        options.cacheDir = simCache();
        simulator = std::make_unique<sim::ChannelSimulator>(std::move(options));
        simulator->start();
    }
    [[nodiscard]] httplib::Client client() const {
        httplib::Client c("127.0.0.1", simulator->port());
        c.set_read_timeout(30, 0);
        return c;
    }
    // The path and query of an absolute URL of this simulator.
    [[nodiscard]] std::string local(const std::string& url) const {
        return url.substr(simulator->rootUrl().size() - 1);
    }
    [[nodiscard]] sim::ChannelSimulator& operator*() const { return *simulator; }
    [[nodiscard]] sim::ChannelSimulator* operator->() const { return simulator.get(); }

    std::unique_ptr<sim::ChannelSimulator> simulator;
};

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

}  // namespace tessaly::test
