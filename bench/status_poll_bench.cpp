// Cost of the status monitor's poll against the real process list.
// Usage: status_poll_bench <folder with Stat.ini> [polls]
// Prints CPU time per poll, the CPU share at five polls a second, the cost of
// one /proc scan, and the program's peak resident memory.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/resource.h>

#include "channels/all_channels.h"
#include "common/process_exists.h"
#include "platform/posix/proc_process_list.h"
#include "platform/shared/system_clock.h"
#include "status/status_form.h"

namespace {

// A Shell that launches nothing: each override returns at once with an empty or negative result.
// It lets the RecordingFolder and the form be built here without a desktop or other programs.
class NoShell final : public tessaly::Shell {
public:
    std::error_code open(const std::string&, const std::string&,
                         const std::filesystem::path&) override {
        return {};
    }
    bool startAndWait(const std::string&, const std::string&,
                      const std::filesystem::path&) override {
        return false;
    }
    std::future<int> openWatched(const std::string&, const std::string&,
                                 const std::filesystem::path&) override {
        // A default-constructed future has no shared state: valid() is false, and get() or wait()
        // must not be called on it.
        return {};
    }
    RunResult runAndWait(const std::string&, const std::string&, const std::filesystem::path&,
                         std::chrono::milliseconds) override {
        return {RunResult::End::NotStarted, 0, ""};
    }
};

// CPU time used by the whole process, all its threads together, in seconds. Time spent sleeping or
// waiting does not count.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Seconds on a clock that setting the system time does not move, so only differences between two
// readings mean anything.
double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs the step `rounds` times between two pairs of clock readings and prints the averages.
// `rounds` divides the totals, so it must be at least 1. Wall time well above CPU time means that
// the step waited or the process was not scheduled.
template <typename Step>
void measure(const char* what, int rounds, Step&& step) {
    const double cpu0 = cpuSeconds();
    const double wall0 = wallSeconds();
    for (int i = 0; i < rounds; ++i) step();
    const double cpuMs = (cpuSeconds() - cpu0) * 1000.0 / rounds;
    const double wallMs = (wallSeconds() - wall0) * 1000.0 / rounds;
    std::printf("%-34s %8.3f ms CPU  %8.3f ms wall  (%d rounds)\n", what, cpuMs, wallMs, rounds);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder with Stat.ini> [polls]\n", argv[0]);
        return 2;
    }
    const int polls = argc > 2 ? std::atoi(argv[2]) : 2000;
    const tessaly::SystemClock clock;
    const tessaly::ProcProcessList processes(clock);
    NoShell shell;
    tessaly::RecordingFolder folder(argv[1], shell);
    tessaly::StatusForm form(argv[1], tessaly::kPosixFacts, {processes, folder});
    // One poll runs before anything is measured, so its cost stays out of the figures and the
    // lines printed below describe the form after a poll.
    form.FormCreate();
    form.Timer1Timer();

    std::printf("processes on the system: %zu\n", processes.executableNames().size());
    std::printf("channels listed: %zu, chosen: %s\n", form.view().statusOf.items.size(),
                form.view().statusOf.text.c_str());
    std::printf("EI: %s | %s | bar %d/%d | PlayF %s\n", form.view().eiText.c_str(),
                form.view().fsText.c_str(), form.view().barPosition, form.view().barMaximum,
                form.view().playFVisible ? "visible" : "hidden");

    double pollCpuMs = 0;
    {
        // measure only prints its result, so the CPU time is read once more around it for the
        // share at the end. This reading also includes measure's own output, spread over the
        // polls.
        const double cpu0 = cpuSeconds();
        measure("poll (Timer1Timer)", polls, [&] { form.Timer1Timer(); });
        pollCpuMs = (cpuSeconds() - cpu0) * 1000.0 / polls;
    }
    measure("refresh alone (StatusOfChange)", polls, [&] { form.StatusOfChange(); });
    // Fewer rounds than for the poll; the added 1 keeps at least one when `polls` is small. With
    // the default 2000 this makes 501 rounds, and 251 for the next measurement.
    measure("one /proc scan", polls / 4 + 1, [&] { (void)processes.executableNames(); });
    measure("six processExists on /proc", polls / 8 + 1, [&] {
        // The list is fetched anew for each profile, so one round costs six scans.
        for (const tessaly::ChannelProfile* profile : tessaly::kAllProfiles) {
            (void)tessaly::processExists(processes.executableNames(),
                                         std::string(profile->Tag) + ".exe");
        }
    });

    // Milliseconds per second, turned into a percentage: 0.4 ms a poll gives 2 ms in 1000 ms, or
    // 0.2 %.
    std::printf("CPU share at 5 polls/s: %.3f %% of one core\n", pollCpuMs * 5 / 1000.0 * 100.0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes, so 1024 turns it into megabytes.
    std::printf("peak resident memory (bench program): %.1f MB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
