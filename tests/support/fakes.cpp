#include "tests/support/fakes.h"

#include <algorithm>

#include "tests/support/sandbox.h"

namespace tessaly::test {

std::string tsPacket(std::string_view payload) {
    std::string packet(188, '\xff');
    packet[0] = 0x47;
    packet.replace(1, payload.size(), payload);
    return packet;
}

std::optional<std::string> FakeDownloader::serve(const std::string& url, std::uintmax_t maxBytes) {
    requested.push_back(url);
    std::optional<std::string> body;
    if (const auto it = content.find(url); it != content.end()) {
        body = it->second;
    } else if (fallback) {
        body = fallback(url);
    }
    if (body && body->size() > maxBytes) return std::nullopt;
    return body;
}

bool FakeDownloader::store(const std::string& url, const std::optional<std::string>& body,
                           const std::filesystem::path& target, Answer* answer) {
    lastFailure_ = failure;
    lastFailure_.url = url;
    if (!body) return false;
    std::error_code ec;
    if (!std::filesystem::is_directory(target.parent_path().empty() ? "." : target.parent_path(),
                                       ec) ||
        std::filesystem::is_directory(target, ec)) {
        return false;
    }
    lastFailure_ = {};
    writeFile(target, *body);
    if (answer != nullptr) answer->contentType = contentType;
    if (afterDownload) afterDownload(target);
    return true;
}

bool FakeDownloader::download(const std::string& url, const std::filesystem::path& target,
                              std::uintmax_t maxBytes, Answer* answer) {
    return store(url, serve(url, maxBytes), target, answer);
}

void FakeDownloader::queue(const std::string& url, const std::filesystem::path& target,
                           std::uintmax_t maxBytes) {
    queued_.push_back({url, serve(url, maxBytes), target});
    mostQueued = std::max(mostQueued, std::min(queued_.size(), static_cast<std::size_t>(parallel)));
}

bool FakeDownloader::collect(Answer* answer) {
    if (queued_.empty()) return false;
    const Queued next = queued_.front();
    queued_.pop_front();
    return store(next.url, next.body, next.target, answer);
}

std::error_code FakeShell::open(const std::string& file, const std::string& params,
                                const std::filesystem::path& workDir) {
    calls.push_back({file, params, workDir, false});
    return {};
}

bool FakeShell::startAndWait(const std::string& file, const std::string& params,
                             const std::filesystem::path& workDir) {
    if (!std::filesystem::exists(workDir / file)) return false;
    calls.push_back({file, params, workDir, true});
    if (onStartAndWait) onStartAndWait(file);
    return true;
}

std::future<int> FakeShell::openWatched(const std::string& file, const std::string& params,
                                        const std::filesystem::path& workDir) {
    if (watchedCannotStart) return {};
    open(file, params, workDir);
    std::promise<int>& child = watched.emplace_back();
    std::future<int> end = child.get_future();
    if (onOpenWatched) {
        if (const std::optional<int> status = onOpenWatched(file)) child.set_value(*status);
    }
    return end;
}

std::optional<std::string> FakeShell::batchFileText(std::string_view text) const {
    for (const std::string& character : notInCodePage) {
        if (text.find(character) != std::string_view::npos) return std::nullopt;
    }
    return std::string(text);
}

Shell::RunResult FakeShell::runAndWait(const std::string& file, const std::string& params,
                                       const std::filesystem::path& workDir,
                                       std::chrono::milliseconds) {
    calls.push_back({file, params, workDir, true});
    return onRunAndWait ? onRunAndWait(file) : RunResult{};
}

void FakeEventPump::processMessages() {
    ++messages;
    if (onProcessMessages) onProcessMessages();
}

struct FakeClock::Timer {
    std::chrono::milliseconds interval;
    TimePoint due;
    std::function<void()> tick;
    bool stopped = false;
};

class FakeClock::TimerSubscription final : public Ticker::Subscription {
public:
    explicit TimerSubscription(std::shared_ptr<Timer> timer) : timer_(std::move(timer)) {}
    ~TimerSubscription() override { timer_->stopped = true; }

private:
    std::shared_ptr<Timer> timer_;
};

// Far from the clock's epoch, as a real steady clock is.
FakeClock::FakeClock()
    : now_(std::chrono::hours(1000)),
      start_(now_),
      wallStart_(localTime(2026, 12, 15, 21, 30, 0)) {}

std::chrono::system_clock::time_point FakeClock::wallTime() const {
    return wallStart_ +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - start_);
}

FakeClock::~FakeClock() = default;

std::unique_ptr<Ticker::Subscription> FakeClock::every(std::chrono::milliseconds interval,
                                                       std::function<void()> tick) {
    auto timer = std::make_shared<Timer>(Timer{interval, now_ + interval, std::move(tick)});
    timers_.push_back(timer);
    return std::make_unique<TimerSubscription>(timer);
}

void FakeClock::advance(std::chrono::milliseconds duration) {
    const TimePoint end = now_ + duration;
    for (;;) {
        std::erase_if(timers_, [](const auto& timer) { return timer->stopped; });
        // A tick may subscribe or stop timers, so the next one is chosen afresh each time.
        std::shared_ptr<Timer> next;
        for (const auto& timer : timers_) {
            if (timer->due <= end && (!next || timer->due < next->due)) next = timer;
        }
        if (!next) break;
        now_ = next->due;
        next->due += next->interval;
        next->tick();
    }
    now_ = end;
}

}  // namespace tessaly::test
