#include "grabber/plan_form.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_replacement.h"
#include "common/local_time.h"
#include "common/text_lines.h"
#include "grabber/planner_command.h"

namespace tessaly {

namespace {

constexpr std::uint16_t kVkBack = 8;
constexpr std::uint16_t kVkDelete = 46;
constexpr const char* kBatchFile = "AP.cmd";
// Registering a task takes well under a second; a scheduler that hangs must
// not keep the planner waiting for long.
constexpr std::chrono::seconds kPlanTimeout{30};

// Why the batch file cannot hold the fields: the first character of the
// task name or the install folder outside the command interpreter's code page.
std::string unreadableCharacter(const RecordingFolder& folder, const PlanCommandFields& fields) {
    for (const auto& [field, where] : {std::pair{fields.taskName, "im Namen der Aufgabe"},
                                       std::pair{fields.installFolder, "im Programmordner"}}) {
        for (const std::string_view character : utf8Characters(field)) {
            if (!folder.batchFileText(character)) {
                return "Das Zeichen „" + std::string(character) + "“ " + where +
                       " kann die Eingabeaufforderung nicht lesen.";
            }
        }
    }
    return "Der Befehl kann nicht in der Codepage der Eingabeaufforderung geschrieben werden.";
}

// The scheduler's answer without the blank lines around it.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// What the user learns of a plan that did not succeed; "" when it did, or
// when the program is closing.
std::string planFailure(const Shell::RunResult& run) {
    using End = Shell::RunResult::End;
    switch (run.end) {
        case End::Exited: {
            if (run.exitCode == 0) return "";
            const std::string answer = trimmed(run.output);
            if (answer.empty()) {
                return "Die Aufgabe konnte nicht geplant werden (Fehlercode " +
                       std::to_string(run.exitCode) + ").";
            }
            return answer;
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
    const std::vector<std::string_view> characters = utf8Characters(view_.time);
    // A colon typed right after the one the field added is not kept twice.
    if (characters.size() == 4 && characters[2] == ":" && characters[3] == ":") {
        view_.time.pop_back();
        view_.timeCaret = 3;
        return;
    }
    if (characters.size() != 2 || key == kVkBack || key == kVkDelete) return;
    view_.time += ":";
    view_.timeCaret = 3;
}

void PlanForm::Button1Click() {
    view_.memo1.clear();
    std::string taskName = view_.taskName;
    PlanCommandFields fields{
        .taskName = taskName,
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
    // anything is written or run. A title copied from a TV guide is planned
    // under its plain look-alike where only that can be read.
    std::string problem = planFieldsProblem(fields, ports_.facts);
    std::optional<std::string> batch;
    if (problem.empty()) {
        batch = ports_.folder.batchFileText(buildPlanCommand(fields, ports_.facts));
        if (!batch) {
            taskName = plainLookAlikes(view_.taskName);
            fields.taskName = taskName;
            batch = ports_.folder.batchFileText(buildPlanCommand(fields, ports_.facts));
        }
        if (!batch) problem = unreadableCharacter(ports_.folder, fields);
    }
    if (!problem.empty()) {
        refuse(problem);
        return;
    }
    view_.memo1 = buildPlanCommand(fields, ports_.facts);
    if (taskName != view_.taskName) {
        view_.memo1 += "\nDie Aufgabe heißt „" + taskName + "“.";
    }
    changed();
    if (!replaceFileContent(ports_.folder / kBatchFile, *batch)) {
        refuse("\"" + std::string(kBatchFile) + "\" kann nicht geschrieben werden.");
        return;
    }
    const Shell::RunResult run = ports_.folder.runAndWait(kBatchFile, "", kPlanTimeout);
    const std::string failure = planFailure(run);
    if (!failure.empty()) {
        show(failure);
    } else if (const std::string answer = trimmed(run.output); !answer.empty()) {
        view_.memo1 += "\n" + answer;
        changed();
    }
}

// The defined box says no more than "Fehler!"; the memo and the log line say why.
void PlanForm::refuse(const std::string& reason) {
    if (!view_.memo1.empty()) view_.memo1 += "\n";
    view_.memo1 += reason;
    changed();
    ports_.messages.showWithCause("Fehler!", reason);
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
