#include "relay/relay.h"

#include <charconv>
#include <exception>
#include <filesystem>
#include <future>
#include <new>
#include <stdexcept>
#include <system_error>

#include "common/command_line.h"
#include "common/utf8_path.h"

namespace tessaly {

namespace {

// The name the line shows for an error's type.
std::string typeName(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "EOutOfMemory";
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error) != nullptr) {
        return "EInOutError";
    }
    if (dynamic_cast<const std::system_error*>(&error) != nullptr) return "EOSError";
    return "Exception";
}

// The planned minutes; 0 when the text is no whole number of minutes.
std::chrono::minutes plannedMinutes(const std::string& text) {
    int minutes = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    if (ec != std::errc() || end != text.data() + text.size() || minutes < 0) return {};
    return std::chrono::minutes(minutes);
}

// Whether the recorder ended by itself: finished, failed, or closed.
bool endedByItself(int status) {
    return status == 0 || status == 1;
}

class Relay {
public:
    Relay(const std::vector<std::string>& args, const std::string& installDir, RelayPorts ports)
        : ports_(ports),
          installDir_(installDir),
          program_(installDir + argOrEmpty(args, 0) + ".exe"),
          params_(argOrEmpty(args, 1) + " " + argOrEmpty(args, 2)),
          restartsUntil_(ports.clock.now() + plannedMinutes(argOrEmpty(args, 1)) +
                         kRelayFinishingTime) {}

    int run() {
        // Nobody watches a planned start: a recorder that is not there must
        // leave a line, or the recording silently never happens.
        std::error_code ec;
        if (!std::filesystem::exists(pathFromUtf8(program_), ec)) {
            throw std::runtime_error("Das Aufnahmeprogramm \"" + program_ +
                                     "\" gibt es nicht; die geplante Aufnahme unterbleibt.");
        }
        for (int restarts = 0;; ++restarts) {
            std::future<int> end =
                ports_.shell.openWatched(program_, params_, pathFromUtf8(installDir_));
            if (!end.valid()) {
                throw std::runtime_error(program_ + " kann nicht gestartet werden.");
            }
            const int status = end.get();
            if (endedByItself(status)) return status;
            const std::string ended =
                program_ + " endete unerwartet (Status " + std::to_string(status) + ")";
            if (ports_.clock.now() >= restartsUntil_) {
                ports_.log.append(ended +
                                  "; die geplante Zeit ist um, er wird nicht neu gestartet.");
                return 1;
            }
            if (restarts == kRelayMaxRestarts) {
                ports_.log.append(ended + "; nach " + std::to_string(kRelayMaxRestarts) +
                                  " Neustarts wird er nicht mehr gestartet.");
                return 1;
            }
            ports_.log.append(ended + " und wird in " + std::to_string(kRelayRestartPause.count()) +
                              " Sekunden neu gestartet (Neustart " + std::to_string(restarts + 1) +
                              " von " + std::to_string(kRelayMaxRestarts) + ").");
            ports_.clock.sleepFor(kRelayRestartPause);
        }
    }

private:
    RelayPorts ports_;
    std::string installDir_;
    std::string program_;
    std::string params_;
    Clock::TimePoint restartsUntil_;
};

}  // namespace

int runRelay(const std::vector<std::string>& args, const std::string& installDir,
             RelayPorts ports) {
    try {
        return Relay(args, installDir, ports).run();
    } catch (const std::exception& error) {
        ports.log.append(typeName(error) + ": " + error.what());
    } catch (...) {
        ports.log.append("Exception: Unbekannter Fehler");
    }
    return 1;
}

}  // namespace tessaly
