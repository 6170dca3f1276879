#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/clock.h"
#include "ports/disk.h"
#include "ports/downloader.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"
#include "ports/message_log.h"
#include "ports/process_list.h"
#include "ports/recording_lock.h"
#include "ports/shell.h"

namespace tessaly::test {

// One transport stream packet (sync byte 0x47, 187 bytes) that carries
// `payload` (at most 187 bytes), padded with 0xFF: a stand-in segment body.
[[nodiscard]] std::string tsPacket(std::string_view payload);

// Serves URLs from a map; a URL not in the map is "not available", and so is
// a body over the request's bound. A queued
// request is answered at once, as if every download in flight had ended
// before the oldest is collected; its target is written only when collected.
class FakeDownloader : public Downloader {
public:
    std::map<std::string, std::string> content;
    // Answers URLs that are not in `content`; nullopt means not available.
    std::function<std::optional<std::string>(const std::string& url)> fallback;
    std::vector<std::string> requested;  // in the order they were answered
    // Runs after each target is written, e.g. as another program touching it.
    std::function<void(const std::filesystem::path& target)> afterDownload;
    int parallel = 1;            // the limit last set
    std::size_t mostQueued = 0;  // the most requests in flight at once (at most `parallel`)

    // The Content-Type every answer names.
    std::string contentType = "video/mp2t";
    // What a failed request reports as its cause, with its URL filled in.
    DownloadFailure failure;

    bool download(const std::string& url, const std::filesystem::path& target,
                  std::uintmax_t maxBytes, Answer* answer) override;
    void setParallel(int limit) override { parallel = limit; }
    void queue(const std::string& url, const std::filesystem::path& target,
               std::uintmax_t maxBytes) override;
    [[nodiscard]] bool collect(Answer* answer) override;
    void dropQueued() override { queued_.clear(); }
    [[nodiscard]] std::size_t inFlight() const { return queued_.size(); }
    [[nodiscard]] DownloadFailure lastFailure() const override { return lastFailure_; }

private:
    struct Queued {
        std::string url;
        std::optional<std::string> body;
        std::filesystem::path target;
    };
    // The body, or nullopt when not available (also when over `maxBytes`).
    std::optional<std::string> serve(const std::string& url, std::uintmax_t maxBytes);
    bool store(const std::string& url, const std::optional<std::string>& body,
               const std::filesystem::path& target, Answer* answer);
    std::deque<Queued> queued_;
    DownloadFailure lastFailure_;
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
    // The end of each runAndWait; without it every child exits with 0 and
    // prints nothing.
    std::function<RunResult(const std::string& file)> onRunAndWait;
    // One per openWatched: setting a value ends that child.
    std::vector<std::promise<int>> watched;
    // Runs for each openWatched: the child's exit status when it ends at
    // once; nullopt (or no function) leaves it running.
    std::function<std::optional<int>(const std::string& file)> onOpenWatched;
    // openWatched starts nothing, as for a program that cannot be started.
    bool watchedCannotStart = false;
    // Characters the batch file's code page cannot hold; batchFileText of a
    // text with one of them gives none.
    std::vector<std::string> notInCodePage;

    std::optional<std::string> batchFileText(std::string_view text) const override;

    // Records the call; the start succeeds.
    std::error_code open(const std::string& file, const std::string& params,
                         const std::filesystem::path& workDir) override;
    // Runs nothing; true when `file` is in `workDir`.
    bool startAndWait(const std::string& file, const std::string& params,
                      const std::filesystem::path& workDir) override;
    std::future<int> openWatched(const std::string& file, const std::string& params,
                                 const std::filesystem::path& workDir) override;
    RunResult runAndWait(const std::string& file, const std::string& params,
                         const std::filesystem::path& workDir,
                         std::chrono::milliseconds timeout) override;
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

// Time that moves only when the test advances it; sleeping advances it too.
// Ticks fire, in order of their due time, as the time passes them.
class FakeClock : public Clock, public Ticker {
public:
    FakeClock();
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    [[nodiscard]] TimePoint now() const override { return now_; }
    // 2026-12-15 21:30:00 local time when the clock was made, moving with it.
    [[nodiscard]] std::chrono::system_clock::time_point wallTime() const override;
    void sleepFor(std::chrono::milliseconds duration) override { advance(duration); }
    [[nodiscard]] std::unique_ptr<Subscription> every(std::chrono::milliseconds interval,
                                                      std::function<void()> tick) override;
    void advance(std::chrono::milliseconds duration);

private:
    struct Timer;
    class TimerSubscription;

    TimePoint now_;
    TimePoint start_;
    std::chrono::system_clock::time_point wallStart_;
    std::vector<std::shared_ptr<Timer>> timers_;
};

class FakeMessageBox : public MessageBox {
public:
    std::vector<std::string> shown;
    std::vector<std::string> causes;  // of each shown text; "" without one
    void show(const std::string& text) override { showWithCause(text, ""); }
    void showWithCause(const std::string& text, const std::string& cause) override {
        shown.push_back(text);
        causes.push_back(cause);
    }
};

class FakeRecordingLock : public RecordingLock {
public:
    bool heldElsewhere = false;
    bool held = false;
    bool acquire() override {
        if (heldElsewhere) return false;
        held = true;
        return true;
    }
    void release() override { held = false; }
};

// A disk with `free` bytes left, whatever the path; whoever writes in a test
// takes what it writes off.
class FakeDisk : public Disk {
public:
    std::optional<std::uintmax_t> free = std::uintmax_t{1} << 40;  // nullopt: cannot tell
    std::optional<std::uintmax_t> available(const std::filesystem::path&) const override {
        return free;
    }
    // Takes `bytes` off; false (and nothing taken) when they do not fit.
    bool take(std::uintmax_t bytes) {
        if (free && *free < bytes) return false;
        if (free) *free -= bytes;
        return true;
    }
};

class FakeMessageLog : public MessageLog {
public:
    std::vector<std::string> lines;
    void append(const std::string& text) override { lines.push_back(text); }
};

}  // namespace tessaly::test
