#include "grabber/main_form.h"

#include <climits>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "common/command_line.h"
#include "common/number_format.h"
#include "common/process_exists.h"
#include "common/stat_ini.h"
#include "common/text_lines.h"
#include "grabber/run_helpers.h"

namespace tessaly {
namespace {

constexpr std::string_view kNoConnection = "Keine aktive Internetverbindung!";
constexpr std::string_view kBadStartParameter = "Fehlerhafter Startparameter!";
constexpr std::string_view kNoNumber = "Keine Zahl!";
constexpr std::string_view kStatusExe = "Status.exe";
constexpr std::string_view kMkvmergeExe = "mkvmerge.exe";
constexpr int kDefaultMinutes = 120;

// Target counts wrap like the 32-bit arithmetic they were defined with.
std::int32_t partsFor(std::int32_t minutes, int segmentsPerMinute) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(minutes) * segmentsPerMinute);
}

class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& flag_;
};

}  // namespace

MainForm::MainForm(const ChannelProfile& profile, StreamSettings settings, GrabberPorts ports,
                   std::filesystem::path workDir)
    : profile_(profile),
      settings_(std::move(settings)),
      ports_(ports),
      workDir_(std::move(workDir)),
      stats_(statsSection(profile.Tag)),
      info_(infoSection(profile.Tag)) {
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

int MainForm::pauseSeconds() const {
    return settings_.pauseSeconds.value_or(profile_.PauseSeconds);
}

void MainForm::StartClick() {
    // A click during the merge wait, or a countdown running out while the
    // window repaints, must not start a second leg inside the first.
    if (running_) return;
    const RunningFlag flag(running_);
    runLeg();
}

void MainForm::runLeg() {
    const std::filesystem::path probe = local("Test.txt");
    (void)ports_.downloader.download(settings_.probeUrl, probe);
    std::error_code ec;
    if (!std::filesystem::exists(probe, ec)) {
        ports_.messages.show(std::string(kNoConnection));
        return;
    }
    std::filesystem::remove(probe, ec);

    const bool fresh = state_.C.empty();
    if (fresh) {
        state_.FileNum = 0;
        state_.LastPart = 0;
        // Waited for, so that no part of an earlier recording is taken for new.
        (void)ports_.shell.startAndWait(ClearScript(profile_), "");
    }
    if (const Resolution* resolution = chosenResolution()) {
        (void)ports_.downloader.download(
            settings_.streamBase + std::string(resolution->PlaylistName),
            local(PlaylistFile(profile_)));
    }
    loadPlaylist();
    changed();

    const std::int32_t storedBefore = state_.LastPart;
    try {
        if (profile_.stepping == Stepping::CounterSuffix) {
            runCounterSuffix(fresh);
        } else {
            runFixedPosition(fresh);
        }
    } catch (...) {
        keepResumePointAfterError(storedBefore);
        throw;
    }
}

void MainForm::keepResumePointAfterError(std::int32_t storedBefore) {
    // Parts stored by the failed leg stay: the next start goes on after them
    // instead of clearing them or storing their segments again under new numbers.
    if (state_.LastPart <= storedBefore) return;
    state_.D.clear();
    state_.FN = NumToFileName(state_.LastPart + 1);
    state_.FileNum = state_.LastPart + 1;
    if (profile_.stepping == Stepping::CounterSuffix) {
        state_.C = state_.LastUrl;  // only whether it is empty counts
        return;
    }
    try {
        state_.C = stepSegmentUrl(state_.LastUrl, PrefixLength(settings_.streamBase),
                                  profile_.NumberWidth, profile_.TailLength);
    } catch (const std::exception&) {
        // The last URL cannot be stepped: fetch it again into its own part.
        state_.C = state_.LastUrl;
        state_.FileNum = state_.LastPart;
        state_.FN = NumToFileName(state_.FileNum);
    }
}

void MainForm::runFixedPosition(bool fresh) {
    ports_.ini.writeString(stats_, kKeyDateiname, OutputFile(profile_));
    if (!processExists(ports_.processes.executableNames(), kStatusExe))
        ports_.shell.open(std::string(kStatusExe), "");

    if (fresh) {
        state_.D = playlistLine(profile_.SegmentLine);
        ports_.ini.writeBool(info_, kKeyShowButton, false);
        ports_.ini.writeString(stats_, kKeyDatei, "1");
    } else {
        // FileNum is the missing part; the segment of the resume point belongs there.
        const std::int32_t stored = state_.FileNum - 1;
        if (stored > 0 && stored >= state_.CalFileNum) {
            state_.FileNum = stored;
            state_.FN = NumToFileName(stored);
            complete();
            showMinutes();
            return;
        }
        state_.D = state_.C;
        if (storePart(0) != PartOutcome::Stored) {
            showMinutes();
            return;
        }
    }

    const int prefixLength = PrefixLength(settings_.streamBase);
    for (;;) {
        state_.D =
            stepSegmentUrl(state_.D, prefixLength, profile_.NumberWidth, profile_.TailLength);
        ++state_.FileNum;
        if (storePart(0) != PartOutcome::Stored) break;
    }
    showMinutes();
}

void MainForm::runCounterSuffix(bool fresh) {
    state_.CurrNum = readStartNumber(playlistLine(profile_.SegmentLine), profile_.NumberMarker,
                                     profile_.NumberWidth);
    ports_.ini.writeString(stats_, kKeyDateiname, OutputFile(profile_));
    if (!processExists(ports_.processes.executableNames(), kStatusExe))
        ports_.shell.open(std::string(kStatusExe), "");

    const Resolution* resolution = chosenResolution();
    const std::string base =
        resolution != nullptr ? variantSegmentBase(settings_.segmentBase, resolution->PlaylistName)
                              : settings_.segmentBase;
    const auto segmentUrl = [&base](std::int32_t number) {
        return base + std::to_string(number) + ".ts";
    };

    if (fresh) {
        ports_.ini.writeBool(info_, kKeyShowButton, false);
        ports_.ini.writeString(stats_, kKeyDatei, "1");
    } else {
        state_.FileNum = state_.LastPart;
        state_.FN = NumToFileName(state_.FileNum);
        if (state_.LastPart > 0 && state_.LastPart >= state_.CalFileNum) {
            complete();
            showMinutes();
            return;
        }
        // Go on after the last stored segment while the new playlist still
        // holds it; otherwise it has left the time-shift window.
        if (state_.LastPart > 0 && state_.LastSegment >= state_.CurrNum) {
            state_.CurrNum = state_.LastSegment + 1;
        }
    }

    state_.Count = 1;
    for (;;) {
        if (state_.Count > profile_.PartsPerLeg) {
            pause(segmentUrl(state_.CurrNum));
            break;
        }
        state_.D = segmentUrl(state_.CurrNum);
        ++state_.FileNum;
        const std::int32_t segment = state_.CurrNum;
        ++state_.CurrNum;
        ++state_.Count;
        if (storePart(segment) != PartOutcome::Stored) break;
    }
    showMinutes();
}

const Resolution* MainForm::chosenResolution() const {
    for (const Resolution& r : profile_.Resolutions) {
        if (r.ResolutionText == view_.resText) return &r;
    }
    return nullptr;
}

void MainForm::loadPlaylist() {
    const std::string name = PlaylistFile(profile_);
    std::ifstream in(local(name), std::ios::binary);
    if (!in) throw std::runtime_error("Datei \"" + name + "\" kann nicht geöffnet werden");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    const std::vector<std::string_view> lines = splitLines(content);
    view_.memoLines.assign(lines.begin(), lines.end());
}

std::string MainForm::playlistLine(int lineNumber) const {
    const auto index = static_cast<std::size_t>(lineNumber - 1);
    return index < view_.memoLines.size() ? view_.memoLines[index] : std::string();
}

bool MainForm::fetchPart(const std::string& url) {
    state_.FN = NumToFileName(state_.FileNum);
    const std::filesystem::path part = local(PartsFolder(profile_) + state_.FN + ".ts");
    // A file left under this name must not count as the new part.
    std::error_code ec;
    std::filesystem::remove(part, ec);
    (void)ports_.downloader.download(url, part);
    return std::filesystem::exists(part, ec);
}

MainForm::PartOutcome MainForm::storePart(std::int32_t segment) {
    if (!fetchPart(state_.D)) {
        pause(state_.D);
        return PartOutcome::Paused;
    }
    state_.LastPart = state_.FileNum;
    state_.LastSegment = segment;
    state_.LastUrl = state_.D;
    writePartKeys();
    if (state_.FileNum >= state_.CalFileNum) {
        complete();
        return PartOutcome::Completed;
    }
    keepWindowPainting();
    return PartOutcome::Stored;
}

void MainForm::writePartKeys() {
    ports_.ini.writeString(stats_, kKeyDatei, std::to_string(state_.FileNum));
    ports_.ini.writeString(stats_, kKeyUrl, state_.D);
    ports_.ini.writeString(stats_, kKeyDateiname, PartsFolder(profile_) + state_.FN + ".ts");
}

void MainForm::pause(const std::string& resumePoint) {
    state_.C = resumePoint;
    state_.D.clear();
    state_.T = pauseSeconds();
    view_.tthVisible = true;
}

void MainForm::complete() {
    (void)ports_.shell.startAndWait(std::string(profile_.MergeScript), "");
    ports_.shell.open(std::string(kMkvmergeExe), mkvmergeParameters(profile_));
    ports_.ini.writeBool(info_, kKeyShowButton, true);
    state_.C.clear();
}

void MainForm::showMinutes() {
    view_.smText = formatGeneral(
        RundeAufStelle(static_cast<double>(state_.FileNum) / profile_.SegmentsPerMinute, 2));
}

void MainForm::Timer1Timer() {
    if (state_.T > INT32_MIN) --state_.T;
    if (state_.T == 0) {
        // A countdown that outlived its resume point must not start a fresh recording.
        if (!state_.C.empty()) StartClick();
        view_.tthVisible = false;
    }
    const std::int32_t m = state_.T / 60;
    const std::int32_t s = state_.T - 60 * m;
    if (state_.T < 0) {
        view_.title = std::string(profile_.Title);
        view_.tthVisible = false;
    } else {
        view_.title =
            std::string(profile_.Title) + " (" + std::to_string(m) + ":" + std::to_string(s) + ")";
        if (state_.T > 0) view_.tthVisible = true;
    }
}

void MainForm::MtlChange() {
    std::int32_t minutes = 0;
    try {
        minutes = toInt32(view_.mtlText);
    } catch (const std::runtime_error&) {
        if (!profile_.RejectsNonNumber) throw;
        ports_.messages.show(std::string(kNoNumber));
        return;
    }
    state_.CalFileNum = partsFor(minutes, profile_.SegmentsPerMinute);
    ports_.ini.writeInteger(stats_, kKeyVon, state_.CalFileNum);
}

void MainForm::FormShow(const std::vector<std::string>& args) {
    state_.CalFileNum = partsFor(kDefaultMinutes, profile_.SegmentsPerMinute);
    ports_.ini.writeInteger(stats_, kKeyVon, state_.CalFileNum);

    const std::string minutes = argOrEmpty(args, 0);
    if (minutes.empty()) return;
    try {
        view_.mtlText = std::to_string(toInt32(minutes));
        MtlChange();
        selectResolution(toInt32(argOrEmpty(args, 1)));
        changed();
        StartClick();
    } catch (const std::exception&) {
        ports_.messages.show(std::string(kBadStartParameter));
    }
}

void MainForm::PiClick() {
    if (onShowPlanner) onShowPlanner();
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

void MainForm::keepWindowPainting() {
    // Often enough for a live window, rarely enough not to slow a catch-up.
    constexpr auto kInterval = std::chrono::milliseconds(40);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPaint_ < kInterval) return;
    lastPaint_ = now;
    changed();
    ports_.pump.processPaintEvents();
}

std::filesystem::path MainForm::local(const std::string& name) const {
    return workDir_ / name;
}

}  // namespace tessaly
