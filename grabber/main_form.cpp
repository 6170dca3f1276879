#include "grabber/main_form.h"

#include <stdexcept>
#include <utility>

#include "common/command_line.h"
#include "common/error_text.h"
#include "common/number_format.h"
#include "grabber/layouts.h"
#include "grabber/number_text.h"

namespace tessaly {
namespace {

constexpr std::string_view kBadStartParameter = "Fehlerhafter Startparameter!";
constexpr std::string_view kNoNumber = "Keine Zahl!";
constexpr int kDefaultMinutes = 120;

}  // namespace

MainForm::MainForm(const ChannelProfile& profile, StreamSettings settings, RecordingPorts ports)
    : profile_(profile),
      messages_(ports.messages),
      engine_(profile, std::move(settings), ports, *this) {
    view_.title = std::string(profile_.Title);
    for (int minutes = 15; minutes <= kDefaultMinutes; minutes += 15) {
        view_.mtl.items.push_back(std::to_string(minutes));
    }
    view_.mtl.text = std::to_string(kDefaultMinutes);
    for (const Resolution& r : profile_.Resolutions) view_.res.items.emplace_back(r.ResolutionText);
    view_.res.select(profile_.ResInitialIndex);
    if (view_.res.index < 0) view_.res.text = std::string(profile_.DefaultResolution);
    for (std::string_view line : mainLayout(profile_).instructions)
        view_.memo1Lines.emplace_back(line);
}

void MainForm::StartClick() {
    engine_.start(chosenResolution());
}

void MainForm::Timer1Timer() {
    engine_.tick(chosenResolution());
    const std::int32_t T = engine_.state().T;
    if (T == 0) view_.tthVisible = false;
    const std::int32_t m = T / 60;
    const std::int32_t s = T - 60 * m;
    if (T < 0) {
        view_.title = std::string(profile_.Title);
        view_.tthVisible = false;
    } else {
        view_.title =
            std::string(profile_.Title) + " (" + std::to_string(m) + ":" + std::to_string(s) + ")";
        if (T > 0) view_.tthVisible = true;
    }
}

void MainForm::MtlChange() {
    std::int32_t minutes = 0;
    try {
        minutes = toInt32(view_.mtl.text);
    } catch (const std::runtime_error&) {
        if (!profile_.RejectsNonNumber) throw;
        messages_.show(std::string(kNoNumber));
        return;
    }
    engine_.setTargetMinutes(minutes);
}

void MainForm::FormShow(const std::vector<std::string>& args) {
    engine_.setTargetMinutes(kDefaultMinutes);

    const std::string minutes = argOrEmpty(args, 0);
    if (minutes.empty()) return;
    try {
        const std::int32_t target = toInt32(minutes);
        view_.mtl.text = std::to_string(target);
        engine_.setTargetMinutes(target);
        selectResolution(toInt32(argOrEmpty(args, 1)));
        changed();
        engine_.startUnattended(chosenResolution());
    } catch (const std::exception& e) {
        // The box keeps its one text; the log says what went wrong.
        const std::string cause = causeOf(e);
        messages_.showWithCause(std::string(kBadStartParameter),
                                standardErrorText(e.what()) + (cause.empty() ? "" : " " + cause));
    }
}

void MainForm::PiClick() {
    if (onShowPlanner) onShowPlanner();
}

bool MainForm::FormCloseQuery() {
    if (!engine_.mkvmergeRunning()) return true;
    if (!closePending_) {
        closePending_ = true;
        view_.memo1Lines.insert(view_.memo1Lines.begin(),
                                "mkvmerge erstellt noch \"" + OutputFile(profile_) +
                                    "\". Das Fenster schließt sich, sobald die Datei fertig ist.");
    }
    return false;
}

void MainForm::playlistLoaded(const std::vector<std::string>& lines) {
    view_.memo1Lines = lines;
    changed();
}

void MainForm::paused() {
    view_.tthVisible = true;
}

void MainForm::legEnded(double minutes) {
    view_.smText = formatGeneral(minutes);
}

void MainForm::progress() {
    changed();
}

const Resolution* MainForm::chosenResolution() const {
    for (const Resolution& r : profile_.Resolutions) {
        if (r.ResolutionText == view_.res.text) return &r;
    }
    return nullptr;
}

void MainForm::selectResolution(std::int32_t index) {
    // -1 with no entry selected keeps the typed or default text.
    if (index == -1 && view_.res.index == -1) return;
    view_.res.select(index);
    if (view_.res.index == -1) {
        // A run would find no playlist to fetch, after clearing the parts folder.
        throw std::runtime_error("Die Auflösung " + std::to_string(index) + " gibt es nicht: " +
                                 std::string(profile_.Title) + " kennt die Auflösungen 0 bis " +
                                 std::to_string(view_.res.items.size() - 1) + ".");
    }
}

void MainForm::changed() {
    if (onViewChanged) onViewChanged();
}

}  // namespace tessaly
