#include "grabber/plan_form.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "common/file_replacement.h"
#include "common/local_time.h"
#include "grabber/planner_command.h"

namespace tessaly {

namespace {

constexpr std::uint16_t kVkBack = 8;
constexpr std::uint16_t kVkDelete = 46;
constexpr const char* kBatchFile = "AP.cmd";
// Registering a task takes well under a second; a scheduler that hangs must
// not keep the planner waiting for long.
constexpr std::chrono::seconds kPlanTimeout{30};

// What the user learns of a plan that did not succeed; "" when it did, or
// when the program is closing.
std::string planFailure(const Shell::RunResult& run) {
    using End = Shell::RunResult::End;
    switch (run.end) {
        case End::Exited: {
            if (run.exitCode == 0) return "";
            const auto first = run.output.find_first_not_of(" \t\r\n");
            if (first == std::string::npos) {
                return "Die Aufgabe konnte nicht geplant werden (Fehlercode " +
                       std::to_string(run.exitCode) + ").";
            }
            const auto last = run.output.find_last_not_of(" \t\r\n");
            return run.output.substr(first, last - first + 1);
        }
        case End::NotStarted:
            return std::string("\"") + kBatchFile + "\" konnte nicht gestartet werden.";
        case End::TimedOut:
            return std::string("\"") + kBatchFile + "\" hat nach " +
                   std::to_string(kPlanTimeout.count()) +
                   " Sekunden nicht geendet. Bitte prüfen, ob die Aufgabe geplant wurde.";
        case End::Closing:
            return "";
    }
    return "";
}

// Characters, not bytes: a UTF-8 continuation byte starts no character.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

PlanForm::PlanForm(const ChannelProfile& profile, std::string installFolder, PlanPorts ports)
    : profile_(profile), installFolder_(std::move(installFolder)), ports_(ports) {
    for (const Resolution& r : profile.Resolutions) view_.res.items.emplace_back(r.ResolutionText);
    view_.res.text = std::string(profile.DefaultResolution);
    if (profile.PlanResInitialIndex >= 0) view_.res.select(profile.PlanResInitialIndex);
}

void PlanForm::FormCreate() {
    const LocalMinute now =
        localMinute(std::chrono::system_clock::to_time_t(ports_.clock.wallTime()));
    view_.cal = {now.year, now.month, now.day};
}

void PlanForm::TimeKeyUp(std::uint16_t key) {
    if (!profile_.TimeAddsColon) return;
    if (characterCount(view_.time) != 2 || key == kVkBack || key == kVkDelete) return;
    view_.time += ":";
    view_.timeCaret = 3;
}

void PlanForm::Button1Click() {
    view_.memo1.clear();
    const PlanCommandFields fields{
        .taskName = view_.taskName,
        .day = view_.cal.day,
        .month = view_.cal.month,
        .year = view_.cal.year,
        .time = view_.time,
        .installFolder = installFolder_,
        .tag = profile_.Tag,
        .minutes = view_.minutes,
        .resIndex = view_.res.index,
    };
    // A field that would change what the shell does with the command, or
    // that the command interpreter cannot read as typed, is refused before
    // anything is written or run.
    const std::string command = buildPlanCommand(fields, ports_.facts);
    const std::optional<std::string> batch = ports_.folder.batchFileText(command);
    if (!planFieldsSafe(fields, ports_.facts) || !batch) {
        show("Fehler!");
        return;
    }
    view_.memo1 = command;
    changed();
    if (!replaceFileContent(ports_.folder / kBatchFile, *batch)) {
        show("Fehler!");
        return;
    }
    const std::string failure = planFailure(ports_.folder.runAndWait(kBatchFile, "", kPlanTimeout));
    if (!failure.empty()) show(failure);
}

// The box sits over the command it is about.
void PlanForm::show(const std::string& text) {
    changed();
    ports_.messages.show(text);
}

void PlanForm::changed() {
    if (onViewChanged) onViewChanged();
}

}  // namespace tessaly
