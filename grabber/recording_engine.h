#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/channel_profile.h"
#include "common/ini_file.h"
#include "common/recording_folder.h"
#include "common/repeated_lines.h"
#include "common/settings.h"
#include "grabber/recording_completion.h"
#include "grabber/segment_stepping.h"
#include "ports/clock.h"
#include "ports/disk.h"
#include "ports/downloader.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"
#include "ports/message_log.h"
#include "ports/process_list.h"
#include "ports/recording_lock.h"
#include "ports/system_facts.h"

namespace tessaly {

// Everything a recording touches outside itself.
struct RecordingPorts {
    Downloader& downloader;
    ProcessList& processes;
    EventPump& pump;
    MessageBox& messages;
    MessageLog& log;  // what happened while nobody was asked
    IniFile& ini;     // Stat.ini beside the executable
    RecordingFolder& folder;
    RecordingLock& lock;  // this channel in this folder
    const Clock& clock;
    const Disk& disk;          // of the recording's folder and of Stat.ini
    const SystemFacts& facts;  // of the system whose paths the recording writes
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
// (std::runtime_error, IniWriteError, NoSpaceError); a failed leg keeps the
// parts it stored. A leg with nobody to answer a message (see
// startUnattended) that finds its disk full logs why and pauses instead, so
// that it goes on once space is free.
class RecordingEngine final : private Leg {
public:
    RecordingEngine(const ChannelProfile& profile, StreamSettings settings, RecordingPorts ports,
                    RecordingObserver& observer);
    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;

    // The target: `minutes` of recording, as parts; written to Stat.ini.
    void setTargetMinutes(std::int32_t minutes);
    // One leg: fresh, or resumed from the pending resume point. `variant` is
    // the chosen resolution (nullptr: none, no playlist is fetched). Does
    // nothing while a leg is already running; says so while mkvmerge runs.
    void start(const Resolution* variant);
    // As start, for a recording that nobody watches (started from the
    // command line): its later legs, started by the countdown, are so too.
    // Until the target's duration has passed since this call, a start that
    // finds no connection, no playlist or no segment address on it logs why
    // and tries again after the pause instead of ending.
    void startUnattended(const Resolution* variant);
    // One second of the countdown; when it runs out with a resume point
    // pending, the next leg starts with `variant`. Also looks at the end of
    // a running mkvmerge: raises std::runtime_error when it failed.
    void tick(const Resolution* variant);

    [[nodiscard]] const RunState& state() const { return state_; }
    [[nodiscard]] bool running() const { return running_; }
    // No leg runs and no countdown will start one: the recording is complete,
    // has ended with an error, or was never started; and the end of its
    // mkvmerge, if one was started, has been looked at.
    [[nodiscard]] bool settled() const {
        return !running_ && state_.T <= 0 && !completion_.mkvmergeRunning();
    }
    // mkvmerge made the recording's Matroska file, and it is flagged finished.
    [[nodiscard]] bool finished() const { return completion_.finished(); }
    // A started mkvmerge runs and its end has not been looked at (tick).
    [[nodiscard]] bool mkvmergeRunning() const { return completion_.mkvmergeRunning(); }
    [[nodiscard]] int pauseSeconds() const;

private:
    using PartOutcome = Leg::Outcome;

    // Sends the probe and, with a variant, the request for its playlist at
    // once, so that the playlist does not wait for the probe's connection;
    // true when the probe arrived. The playlist's request stays queued for
    // fetchPlaylist.
    [[nodiscard]] bool probeConnection(const Resolution* variant);
    // Queues the request for the playlist of `variant`, if any.
    void queuePlaylist(const Resolution* variant);
    // Why there is no connection: the probe's failure; none when the probe
    // succeeded, or was answered with an error status while the playlist of
    // `variant` loads. With a failure nothing stays queued.
    [[nodiscard]] std::optional<DownloadFailure> connectionFailure(const Resolution* variant);
    // "von" in Stat.ini as a number; -1 when there is none.
    [[nodiscard]] std::int32_t recordedTarget() const;
    // Whether no other program records this channel in this folder.
    [[nodiscard]] bool mayRecord();
    // Another program may record this channel here once nothing is pending.
    void releaseLockUnlessPending();
    void startLeg(const Resolution* variant, bool unattended);
    void runLeg(const Resolution* variant);
    // After an error of a leg with nobody to answer it: when it is a full
    // disk and a resume point is kept, logs it and pauses; else false.
    [[nodiscard]] bool pauseForSpace(const std::exception& error);
    // In an unattended recording before its deadline: logs `reason` (with
    // its `cause`) and arms the countdown to start afresh; else false.
    [[nodiscard]] bool retryStartLater(const std::string& reason, const std::string& cause = "");
    // A playlist that could not be fetched (`cause`) or read (`reason`): a
    // resumption logs it and pauses, an unattended start tries again after
    // the pause (see retryStartLater); else ErrorWithCause.
    void waitForPlaylist(const std::string& reason, const std::string& cause);
    // Why the loaded playlist cannot be stepped from; nullopt when it can.
    [[nodiscard]] std::optional<std::string> unreadablePlaylist() const;
    // An unattended recording has stored no part (since its start) for
    // longer than its planned duration and the server's time-shift window.
    [[nodiscard]] bool waitedTooLong() const;
    // Ends a recording that waited too long with its message; its parts stay.
    void giveUpWaiting();
    // "verschlüsselt" message when the loaded playlist announces encrypted
    // segments (#EXT-X-KEY with a METHOD other than NONE); else nullopt.
    [[nodiscard]] std::optional<std::string> encryptedStream() const;
    // Replaces the playlist file by the variant's playlist queued with the
    // probe; false (and no file) when its download failed. Without a variant
    // no file is left.
    [[nodiscard]] bool fetchPlaylist(const Resolution* variant);
    void loadPlaylist();

    // The leg's side of the stepping (see Leg).
    RunState& runState() override { return state_; }
    [[nodiscard]] std::string playlistLine(int lineNumber) const override;
    [[nodiscard]] std::string segmentBase() const override;
    void announce(bool fresh) override;
    void complete() override;
    [[nodiscard]] bool fetchPart(const std::string& url) override;
    // When the playlist's oldest segment is later than D, D becomes one
    // marginBehindTheDeletingEnd() after it: a few, fewer than it lists.
    [[nodiscard]] bool skipExpiredResumePoint() override;
    void pause(const std::string& resumePoint) override;
    // The pause's length: after a bad answer in this leg a tenth of the
    // usual one, up to ten times in a row.
    [[nodiscard]] int nextPauseSeconds();
    [[nodiscard]] PartOutcome keepPart(std::int32_t segment) override;
    // Up to K downloads in flight; part n gets its name only after part
    // n - 1. At each part's turn D and FileNum (and what the stepping counts)
    // move on as if it alone were fetched. Stops at the first segment not
    // available (paused there; the bodies after it are dropped), at the
    // target (Completed), or after `lastPart` (Stored).
    [[nodiscard]] PartOutcome storeParts(std::int32_t lastPart,
                                         const std::function<Segment()>& next) override;
    [[nodiscard]] int marginBehindTheDeletingEnd() const override;
    void logGap(std::int32_t firstGone, std::int32_t oldestListed, std::int32_t resumeAt) override;

    // Ends the oldest queued download (of D), whose target is part
    // `FileNum`, after removing a stale file of that name; true when the part
    // is stored and a transport stream.
    [[nodiscard]] bool collectPart();
    // Whether the body stored as `part` from `url` is video; else removes it
    // and logs the first such answer of the leg.
    [[nodiscard]] bool acceptSegmentBody(const std::string& url, const std::filesystem::path& part,
                                         const Downloader::Answer& answer);
    // A body cut short on a packet boundary under a length header that says
    // the same looks whole: a part far shorter than the parts before it is
    // fetched once more from `url`, and the longer answer kept.
    void keepTheWholeOfAShortPart(const std::string& url, const std::filesystem::path& part);
    // Raises std::runtime_error with a message for the user when `part`
    // could not be written (no parts folder, an undeletable file; a full
    // disk: NoSpaceError, or in an unattended leg a log line, and the part
    // counts as not available).
    void failIfPartCannotBeWritten(const std::filesystem::path& part);
    void writePartKeys();
    void keepResumePointAfterError(std::int32_t storedBefore);
    // A fresh recording: parts of an unfinished one are set aside, then cleared.
    void startFresh();
    // Datei of this channel's unfinished recording in Stat.ini when parts
    // 1..Datei are all present; 0 when there is none to go on with.
    [[nodiscard]] std::int32_t unfinishedParts() const;
    // Takes an unfinished recording left by an ended program as the pending
    // resume point after its last part; false when there is none.
    [[nodiscard]] bool adoptUnfinishedRecording();
    // Whether this start asks for the adopted recording (the same resolution
    // and target) and comes within its time: its planned time from its
    // start, or one pause after its last part where that came later.
    [[nodiscard]] bool isSameRecordingInItsTime() const;
    // Before a fresh start replaces an adopted recording that reached its
    // target: makes its Matroska file (logged when that fails, so that its
    // parts are set aside); false when the program closed meanwhile.
    [[nodiscard]] bool finishOldRecording();
    // Removes the temporary files of part downloads that a killed program left.
    void removeDownloadLeftovers();
    // Renames the Matroska file of the recording before this fresh one to
    // "Ausgabe<Tag>-YYYY-MM-DD-HHMM.mkv" after that recording's start, so
    // that no recording replaces another.
    void keepFinishedRecording();
    // When the finished recording of `file` started, as noted in Stat.ini;
    // else when its file was written.
    [[nodiscard]] std::chrono::system_clock::time_point startOfFinishedRecording(
        const std::filesystem::path& file) const;
    // Moves the parts folder of an unfinished recording to
    // "<parts folder>-YYYY-MM-DD-HHMM", so that clearing deletes none of them.
    void setAsideUnfinishedParts();
    // The parts folder's name, ending in the system's separator.
    [[nodiscard]] std::string partsFolder() const;
    [[nodiscard]] std::filesystem::path partPath(std::int32_t number) const;
    // The wall clock in seconds since 1970, as Stat.ini notes times.
    [[nodiscard]] std::int64_t wallSeconds() const;
    // Once the started mkvmerge has ended: flags the recording finished when
    // it made its file, else raises std::runtime_error.
    void settleMkvmerge();
    // Whether the disk of `folder` has less than `bytes` (and kMinFreeBytes) free.
    [[nodiscard]] bool diskFull(const std::filesystem::path& folder,
                                std::uintmax_t bytes = 0) const;
    void endLeg();
    // Between parts: the window repaints and its timer runs; user input waits.
    void keepWindowPainting();

    const ChannelProfile& profile_;
    StreamSettings settings_;
    RepeatedLines log_;     // over ports.log
    RecordingPorts ports_;  // its log is log_
    RecordingObserver& observer_;
    std::string stats_;
    std::string info_;
    RunState state_;
    std::unique_ptr<SegmentStepping> stepping_;
    RecordingCompletion completion_;
    const Resolution* variant_ = nullptr;  // of the running leg
    std::vector<std::string> playlist_;
    bool playlistEndsInALine_ = false;  // its last line has no line break: cut off?
    bool running_ = false;
    bool rejectedBodyLogged_ = false;  // in this leg
    bool badAnswer_ = false;  // in this leg: a bad segment body or a playlist that cannot be read
    int shortPausesInARow_ = 0;                   // since the last part stored
    std::deque<std::uintmax_t> recentPartBytes_;  // sizes of the parts stored last
    bool unattended_ = false;                     // started from the command line
    bool unattendedLeg_ = false;                  // the running leg: unattended, or a resumption
    bool startPending_ = false;                   // the countdown starts a fresh leg
    // Unattended: when the last part was stored, or the recording started.
    std::optional<Clock::TimePoint> lastStored_;
    std::chrono::seconds serverWindow_{0};  // the longest a playlist listed
    Clock::TimePoint lastPaint_{};
};

}  // namespace tessaly
