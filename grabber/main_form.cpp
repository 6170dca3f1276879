#include "grabber/main_form.h"

#include <stdexcept>
#include <utility>

#include "common/command_line.h"
#include "common/number_format.h"
#include "grabber/run_helpers.h"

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
        view_.mtlItems.push_back(std::to_string(minutes));
    }
    view_.mtlText = std::to_string(kDefaultMinutes);
    for (const Resolution& r : profile_.Resolutions) {
        view_.resItems.emplace_back(r.ResolutionText);
    }
    const int initial = profile_.ResInitialIndex;
    if (initial >= 0 && initial < static_cast<int>(view_.resItems.size())) {
        view_.resIndex = initial;
        view_.resText = view_.resItems[static_cast<std::size_t>(initial)];
    } else {
        view_.resText = std::string(profile_.DefaultResolution);
    }
    for (std::string_view line : profile_.Instructions) view_.memoLines.emplace_back(line);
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
        minutes = toInt32(view_.mtlText);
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
        view_.mtlText = std::to_string(target);
        engine_.setTargetMinutes(target);
        selectResolution(toInt32(argOrEmpty(args, 1)));
        changed();
        StartClick();
    } catch (const std::exception&) {
        messages_.show(std::string(kBadStartParameter));
    }
}

void MainForm::PiClick() {
    if (onShowPlanner) onShowPlanner();
}

void MainForm::playlistLoaded(const std::vector<std::string>& lines) {
    view_.memoLines = lines;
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
        if (r.ResolutionText == view_.resText) return &r;
    }
    return nullptr;
}

void MainForm::selectResolution(std::int32_t index) {
    if (index >= 0 && index < static_cast<std::int32_t>(view_.resItems.size())) {
        view_.resIndex = index;
        view_.resText = view_.resItems[static_cast<std::size_t>(index)];
    } else if (index == -1 && view_.resIndex == -1) {
        // Keeps the typed or default text.
    } else {
        view_.resIndex = -1;
        view_.resText.clear();
    }
}

void MainForm::changed() {
    if (onViewChanged) onViewChanged();
}

}  // namespace tessaly
