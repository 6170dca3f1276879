#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "common/settings.h"
#include "grabber/channel_profile.h"
#include "ports/clock.h"
#include "ports/downloader.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"
#include "ports/process_list.h"
#include "ports/recording_folder.h"

namespace tessaly {

// The state of a recording, kept from leg to leg.
struct RunState {
    std::string D;   // URL of the current segment
    std::string C;   // resume point; empty while no run is paused
    std::string FN;  // NumToFileName(FileNum)
    std::int32_t FileNum = 0;
    std::int32_t CalFileNum = 0;  // the target, in parts
    std::int32_t T = 0;           // countdown; a countdown runs while T >= 1
    // Counter-suffix stepping only.
    std::int32_t CurrNum = 0;
    std::int32_t Count = 0;
    // The part stored last in this recording: its number, its segment URL
    // and (counter-suffix stepping) its segment number.
    std::int32_t LastPart = 0;
    std::string LastUrl;
    std::int32_t LastSegment = 0;
};

// Everything a recording touches outside itself.
struct RecordingPorts {
    Downloader& downloader;
    ProcessList& processes;
    EventPump& pump;
    MessageBox& messages;
    IniFile& ini;  // Stat.ini beside the executable
    RecordingFolder& folder;
    const Clock& clock;
};

// What a recording reports to the form that shows it.
class RecordingObserver {
public:
    virtual ~RecordingObserver() = default;
    // The variant playlist was fetched; these are its lines.
    virtual void playlistLoaded(const std::vector<std::string>& lines) = 0;
    // The leg stopped at the live edge; the countdown state().T runs.
    virtual void paused() = 0;
    // The leg ended (paused or complete) with `minutes` stored.
    virtual void legEnded(double minutes) = 0;
    // Between parts of a long leg, now and then: the view may repaint.
    virtual void progress() = 0;
};

// One channel's recording: legs of downloads into numbered parts, the pause
// at the live edge with its countdown, the resumption and the completion
// (merge script, then mkvmerge). Errors leave as exceptions
// (std::runtime_error, IniWriteError); a failed leg keeps the parts it stored.
class RecordingEngine {
public:
    RecordingEngine(const ChannelProfile& profile, StreamSettings settings, RecordingPorts ports,
                    RecordingObserver& observer);
    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;

    // The target: `minutes` of recording, as parts; written to Stat.ini.
    void setTargetMinutes(std::int32_t minutes);
    // One leg: fresh, or resumed from the pending resume point. `variant` is
    // the chosen resolution (nullptr: none, no playlist is fetched). Does
    // nothing while a leg is already running.
    void start(const Resolution* variant);
    // One second of the countdown; when it runs out with a resume point
    // pending, the next leg starts with `variant`.
    void tick(const Resolution* variant);

    [[nodiscard]] const RunState& state() const { return state_; }
    [[nodiscard]] RunState& state() { return state_; }
    [[nodiscard]] bool running() const { return running_; }
    [[nodiscard]] int pauseSeconds() const;

private:
    enum class PartOutcome { Paused, Completed, Stored };

    [[nodiscard]] bool probeConnection();
    void runLeg(const Resolution* variant);
    void runFixedPosition(bool fresh);
    void runCounterSuffix(bool fresh, const Resolution* variant);
    // Writes the keys of a starting leg and starts the monitor unless it runs.
    void announceLeg(bool fresh);
    void loadPlaylist();
    [[nodiscard]] std::string playlistLine(int lineNumber) const;
    // Removes a stale part, downloads `url` into part `FileNum`; true when stored.
    [[nodiscard]] bool fetchPart(const std::string& url);
    void writePartKeys();
    // Fetches D (segment number `segment` under counter-suffix stepping) as
    // part FileNum: pauses when it is not available, else writes its keys and
    // completes the recording at the target.
    [[nodiscard]] PartOutcome storePart(std::int32_t segment);
    void keepResumePointAfterError(std::int32_t storedBefore);
    void pause(const std::string& resumePoint);
    void complete();
    void endLeg();
    // Between parts: the window repaints and its timer runs; user input waits.
    void keepWindowPainting();

    const ChannelProfile& profile_;
    StreamSettings settings_;
    RecordingPorts ports_;
    RecordingObserver& observer_;
    std::string stats_;
    std::string info_;
    RunState state_;
    std::vector<std::string> playlist_;
    bool running_ = false;
    Clock::TimePoint lastPaint_{};
};

}  // namespace tessaly
