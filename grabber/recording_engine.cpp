#include "grabber/recording_engine.h"

#include <climits>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "common/process_exists.h"
#include "common/stat_ini.h"
#include "common/text_lines.h"
#include "grabber/run_helpers.h"

namespace tessaly {
namespace {

constexpr std::string_view kNoConnection = "Keine aktive Internetverbindung!";
constexpr std::string_view kStatusExe = "Status.exe";
constexpr std::string_view kMkvmergeExe = "mkvmerge.exe";
constexpr std::string_view kProbeFile = "Test.txt";

// The target is a 32-bit part count like every counter in Stat.ini; a
// product beyond it wraps instead of overflowing.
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

RecordingEngine::RecordingEngine(const ChannelProfile& profile, StreamSettings settings,
                                 RecordingPorts ports, RecordingObserver& observer)
    : profile_(profile),
      settings_(std::move(settings)),
      ports_(ports),
      observer_(observer),
      stats_(statsSection(profile.Tag)),
      info_(infoSection(profile.Tag)) {}

int RecordingEngine::pauseSeconds() const {
    return settings_.pauseSeconds.value_or(profile_.PauseSeconds);
}

void RecordingEngine::setTargetMinutes(std::int32_t minutes) {
    state_.CalFileNum = partsFor(minutes, profile_.SegmentsPerMinute);
    ports_.ini.writeInteger(stats_, kKeyVon, state_.CalFileNum);
}

void RecordingEngine::start(const Resolution* variant) {
    // A click during the merge wait, or a countdown running out while the
    // window repaints, must not start a second leg inside the first.
    if (running_) return;
    const RunningFlag flag(running_);
    runLeg(variant);
}

void RecordingEngine::tick(const Resolution* variant) {
    if (state_.T > INT32_MIN) --state_.T;
    // A countdown that outlived its resume point must not start a fresh recording.
    if (state_.T == 0 && !state_.C.empty()) start(variant);
}

bool RecordingEngine::probeConnection() {
    const std::filesystem::path probe = ports_.folder / kProbeFile;
    (void)ports_.downloader.download(settings_.probeUrl, probe);
    std::error_code ec;
    if (!std::filesystem::exists(probe, ec)) return false;
    std::filesystem::remove(probe, ec);
    return true;
}

void RecordingEngine::runLeg(const Resolution* variant) {
    if (!probeConnection()) {
        ports_.messages.show(std::string(kNoConnection));
        return;
    }
    const bool fresh = state_.C.empty();
    if (fresh) {
        state_.FileNum = 0;
        state_.LastPart = 0;
        // Waited for, so that no part of an earlier recording is taken for new.
        (void)ports_.folder.startAndWait(ClearScript(profile_), "");
    }
    if (variant != nullptr) {
        (void)ports_.downloader.download(settings_.streamBase + std::string(variant->PlaylistName),
                                         ports_.folder / PlaylistFile(profile_));
    }
    loadPlaylist();

    const std::int32_t storedBefore = state_.LastPart;
    try {
        if (profile_.stepping == Stepping::CounterSuffix) {
            runCounterSuffix(fresh, variant);
        } else {
            runFixedPosition(fresh);
        }
    } catch (...) {
        keepResumePointAfterError(storedBefore);
        throw;
    }
}

void RecordingEngine::keepResumePointAfterError(std::int32_t storedBefore) {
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

void RecordingEngine::announceLeg(bool fresh) {
    ports_.ini.writeString(stats_, kKeyDateiname, OutputFile(profile_));
    if (!processExists(ports_.processes.executableNames(), kStatusExe)) {
        ports_.folder.open(std::string(kStatusExe), "");
    }
    if (fresh) {
        ports_.ini.writeBool(info_, kKeyShowButton, false);
        ports_.ini.writeString(stats_, kKeyDatei, "1");
    }
}

void RecordingEngine::runFixedPosition(bool fresh) {
    announceLeg(fresh);
    if (fresh) {
        state_.D = playlistLine(profile_.SegmentLine);
    } else {
        // FileNum is the missing part; the segment of the resume point belongs there.
        const std::int32_t stored = state_.FileNum - 1;
        if (stored > 0 && stored >= state_.CalFileNum) {
            state_.FileNum = stored;
            state_.FN = NumToFileName(stored);
            complete();
            endLeg();
            return;
        }
        state_.D = state_.C;
        if (storePart(0) != PartOutcome::Stored) {
            endLeg();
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
    endLeg();
}

void RecordingEngine::runCounterSuffix(bool fresh, const Resolution* variant) {
    state_.CurrNum = readStartNumber(playlistLine(profile_.SegmentLine), profile_.NumberMarker,
                                     profile_.NumberWidth);
    announceLeg(fresh);

    const std::string base = variant != nullptr
                                 ? variantSegmentBase(settings_.segmentBase, variant->PlaylistName)
                                 : settings_.segmentBase;
    const auto segmentUrl = [&base](std::int32_t number) {
        return base + std::to_string(number) + ".ts";
    };

    if (!fresh) {
        state_.FileNum = state_.LastPart;
        state_.FN = NumToFileName(state_.FileNum);
        if (state_.LastPart > 0 && state_.LastPart >= state_.CalFileNum) {
            complete();
            endLeg();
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
    endLeg();
}

void RecordingEngine::loadPlaylist() {
    const std::string name = PlaylistFile(profile_);
    std::ifstream in(ports_.folder / name, std::ios::binary);
    if (!in) throw std::runtime_error("Datei \"" + name + "\" kann nicht geöffnet werden");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    const std::vector<std::string_view> lines = splitLines(content);
    playlist_.assign(lines.begin(), lines.end());
    observer_.playlistLoaded(playlist_);
}

std::string RecordingEngine::playlistLine(int lineNumber) const {
    const auto index = static_cast<std::size_t>(lineNumber - 1);
    return index < playlist_.size() ? playlist_[index] : std::string();
}

bool RecordingEngine::fetchPart(const std::string& url) {
    state_.FN = NumToFileName(state_.FileNum);
    const std::filesystem::path part = ports_.folder / (PartsFolder(profile_) + state_.FN + ".ts");
    // A file left under this name must not count as the new part.
    std::error_code ec;
    std::filesystem::remove(part, ec);
    (void)ports_.downloader.download(url, part);
    return std::filesystem::exists(part, ec);
}

RecordingEngine::PartOutcome RecordingEngine::storePart(std::int32_t segment) {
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

void RecordingEngine::writePartKeys() {
    ports_.ini.writeStrings(stats_, {{kKeyDatei, std::to_string(state_.FileNum)},
                                     {kKeyUrl, state_.D},
                                     {kKeyDateiname, PartsFolder(profile_) + state_.FN + ".ts"}});
}

void RecordingEngine::pause(const std::string& resumePoint) {
    state_.C = resumePoint;
    state_.D.clear();
    state_.T = pauseSeconds();
    observer_.paused();
}

void RecordingEngine::complete() {
    (void)ports_.folder.startAndWait(std::string(profile_.MergeScript), "");
    // Closing the program ends the wait while the join may still run: its
    // file is not complete, so it is neither converted nor flagged finished.
    if (ports_.pump.terminated()) return;
    ports_.folder.open(std::string(kMkvmergeExe), mkvmergeParameters(profile_));
    ports_.ini.writeBool(info_, kKeyShowButton, true);
    state_.C.clear();
}

void RecordingEngine::endLeg() {
    observer_.legEnded(
        RundeAufStelle(static_cast<double>(state_.FileNum) / profile_.SegmentsPerMinute, 2));
}

void RecordingEngine::keepWindowPainting() {
    // Often enough for a live window, rarely enough not to slow a catch-up.
    constexpr auto kInterval = std::chrono::milliseconds(40);
    const Clock::TimePoint now = ports_.clock.now();
    if (now - lastPaint_ < kInterval) return;
    lastPaint_ = now;
    observer_.progress();
    ports_.pump.processPaintEvents();
}

}  // namespace tessaly
