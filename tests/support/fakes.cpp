#include "tests/support/fakes.h"

#include "tests/support/sandbox.h"

namespace tessaly::test {

bool FakeDownloader::download(const std::string& url, const std::filesystem::path& target) {
    requested.push_back(url);
    std::optional<std::string> body;
    if (const auto it = content.find(url); it != content.end()) {
        body = it->second;
    } else if (fallback) {
        body = fallback(url);
    }
    if (!body) return false;
    std::error_code ec;
    if (!std::filesystem::is_directory(target.parent_path().empty() ? "." : target.parent_path(),
                                       ec)) {
        return false;
    }
    writeFile(target, *body);
    return true;
}

std::error_code FakeShell::open(const std::string& file, const std::string& params,
                                const std::filesystem::path& workDir) {
    calls.push_back({file, params, workDir, false});
    return {};
}

bool FakeShell::startAndWait(const std::string& file, const std::string& params) {
    if (!std::filesystem::exists(file)) return false;
    calls.push_back({file, params, {}, true});
    if (onStartAndWait) onStartAndWait(file);
    return true;
}

void FakeEventPump::processMessages() {
    ++messages;
    if (onProcessMessages) onProcessMessages();
}

}  // namespace tessaly::test
