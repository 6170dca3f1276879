/*
 * Queues a script as a one-time job by running `at`, and condenses its output into a one-line
 * message. submit() does not look for the daemon itself; runSchtasks asks running() first.
 */
#include <string_view>

#include "common/local_time.h"
#include "common/process_exists.h"
#include "platform/posix/child_process.h"
#include "platform/posix/proc_process_list.h"
#include "platform/shared/system_clock.h"
#include "tools/schtasks/schtasks.h"

namespace tessaly::schtasks {

namespace {

// "JJJJMMTTHHMM", as at -t takes it.
std::string atTime(const LocalMinute& m) {
    // The year is not padded; parseDate admits only 1900 to 9999, so it has four digits.
    return std::to_string(m.year) + twoDigits(m.month) + twoDigits(m.day) + twoDigits(m.hour) +
           twoDigits(m.minute);
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

bool AtScheduler::running() const {
    const SystemClock clock;
    return processExists(ProcProcessList(clock).executableNames(), "atd");
}

bool AtScheduler::submit(const LocalMinute& start, const std::string& script,
                         const std::filesystem::path& workDir, std::string& message) {
    ChildOptions options;
    options.searchPath = true;
    // at records the folder it was started in; the job changes into it again itself.
    options.workDir = workDir;
    const ChildRun run = runChild({"at", "-t", atTime(start)}, script, options);
    // A nonzero error means at could not be started; a failure of at itself shows in the exit
    // status below.
    if (run.error != 0) {
        message = "at kann nicht gestartet werden";
        return false;
    }
    const std::string& output = run.output;
    const bool ok = run.status == 0;

    // at reports "job N at <date>" beside a warning about /bin/sh.
    std::string job;
    // Without a line end after "job ", the length runs past the end and substr stops at the last
    // character.
    if (const auto pos = output.find("job "); pos != std::string::npos) {
        job = trimmed(output.substr(pos, output.find('\n', pos) - pos));
    }
    if (ok) {
        message = job.empty() ? "at-Auftrag angelegt" : "at: " + job;
    } else {
        message = output.empty() ? "at ist fehlgeschlagen" : trimmed(output);
        // Inner line breaks become blanks, since runSchtasks puts the message inside one line.
        for (char& c : message) {
            if (c == '\n') c = ' ';
        }
    }
    return ok;
}

}  // namespace tessaly::schtasks
