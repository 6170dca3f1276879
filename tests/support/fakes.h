#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/downloader.h"
#include "platform/event_pump.h"
#include "platform/message_box.h"
#include "platform/process_list.h"
#include "platform/shell.h"

namespace tessaly::test {

// Serves URLs from a map; a URL not in the map is "not available". Relative
// targets are resolved against the current directory, as the real one does.
class FakeDownloader : public Downloader {
public:
    std::map<std::string, std::string> content;
    // Answers URLs that are not in `content`; nullopt means not available.
    std::function<std::optional<std::string>(const std::string& url)> fallback;
    std::vector<std::string> requested;

    bool download(const std::string& url, const std::filesystem::path& target) override;
};

class FakeShell : public Shell {
public:
    struct Call {
        std::string file;
        std::string params;
        std::filesystem::path workDir;
        bool waited;
    };
    std::vector<Call> calls;
    // Runs for each startAndWait, e.g. to make the merged file.
    std::function<void(const std::string& file)> onStartAndWait;

    // Records the call; the start succeeds.
    std::error_code open(const std::string& file, const std::string& params,
                         const std::filesystem::path& workDir = {}) override;
    bool startAndWait(const std::string& file, const std::string& params) override;
};

class FakeProcessList : public ProcessList {
public:
    std::vector<std::string> names;
    std::vector<std::string> executableNames() const override { return names; }
};

class FakeEventPump : public EventPump {
public:
    int messages = 0;
    int paints = 0;
    bool closing = false;
    std::function<void()> onProcessMessages;
    void processMessages() override;
    void processPaintEvents() override { ++paints; }
    bool terminated() const override { return closing; }
};

class FakeMessageBox : public MessageBox {
public:
    std::vector<std::string> shown;
    void show(const std::string& text) override { shown.push_back(text); }
};

}  // namespace tessaly::test
