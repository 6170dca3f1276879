#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "common/settings.h"
#include "grabber/channel_profile.h"
#include "ports/downloader.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"
#include "ports/process_list.h"
#include "ports/shell.h"

namespace tessaly {

// The state of a recording, kept from leg to leg.
struct RunState {
    std::string D;   // URL of the current segment
    std::string C;   // resume point; empty while no run is paused
    std::string FN;  // NumToFileName(FileNum)
    std::int32_t FileNum = 0;
    std::int32_t CalFileNum = 0;
    std::int32_t T = 0;  // countdown; a countdown runs while T >= 1
    // Counter-suffix stepping only.
    std::int32_t CurrNum = 0;
    std::int32_t Count = 0;
    // The part stored last in this recording: its number, its segment URL
    // and (counter-suffix stepping) its segment number.
    std::int32_t LastPart = 0;
    std::string LastUrl;
    std::int32_t LastSegment = 0;
};

// What the main window shows; the window mirrors it to its widgets and
// writes user edits of Mtl and Res back before calling a handler.
struct MainFormView {
    std::string title;
    std::string mtlText;
    std::vector<std::string> mtlItems;
    std::vector<std::string> resItems;
    int resIndex = -1;  // -1: no entry selected
    std::string resText;
    std::vector<std::string> memoLines;
    std::string smText;
    bool tthVisible = false;
};

struct GrabberPorts {
    Downloader& downloader;
    Shell& shell;
    ProcessList& processes;
    EventPump& pump;
    MessageBox& messages;
    IniFile& ini;  // Stat.ini beside the executable
};

// The recorder's main form: the grabbing run, the countdown, start-up and
// command line. Errors leave the handlers as exceptions (std::runtime_error,
// IniWriteError); the caller reports them as the standard error, except in
// FormShow, which reports an error of the command-line start itself.
class MainForm {
public:
    // Recording files are named relative to `workDir`.
    MainForm(const ChannelProfile& profile, StreamSettings settings, GrabberPorts ports,
             std::filesystem::path workDir);

    // One leg of the recording. Does nothing while a leg is already running.
    void StartClick();
    // The one-second tick of the pause countdown.
    void Timer1Timer();
    // Takes the minutes from the view's Mtl text as the new target.
    void MtlChange();
    // The first show of the window: default target, then the command line
    // (`args` without the program name; only the first two are used).
    void FormShow(const std::vector<std::string>& args);
    // Opens the planner through `onShowPlanner`.
    void PiClick();

    // Called while a leg runs, after the view changed, before events are let through.
    std::function<void()> onViewChanged;
    std::function<void()> onShowPlanner;

    [[nodiscard]] const MainFormView& view() const { return view_; }
    [[nodiscard]] MainFormView& view() { return view_; }
    [[nodiscard]] const RunState& state() const { return state_; }
    [[nodiscard]] RunState& state() { return state_; }
    [[nodiscard]] bool running() const { return running_; }
    [[nodiscard]] int pauseSeconds() const;

private:
    void runLeg();
    void runFixedPosition(bool fresh);
    void runCounterSuffix(bool fresh);
    [[nodiscard]] const Resolution* chosenResolution() const;
    void loadPlaylist();
    [[nodiscard]] std::string playlistLine(int lineNumber) const;
    // Removes a stale part, downloads `url` into part `FileNum`; true when stored.
    [[nodiscard]] bool fetchPart(const std::string& url);
    void writePartKeys();
    enum class PartOutcome { Paused, Completed, Stored };
    // Fetches D (segment number `segment` under counter-suffix stepping) as
    // part FileNum: pauses when it is not available, else writes its keys and
    // completes the recording at the target.
    [[nodiscard]] PartOutcome storePart(std::int32_t segment);
    void keepResumePointAfterError(std::int32_t storedBefore);
    void pause(const std::string& resumePoint);
    void complete();
    void showMinutes();
    void selectResolution(std::int32_t index);
    void changed();
    // Between parts: the window repaints and its timer runs; user input waits.
    void keepWindowPainting();
    [[nodiscard]] std::filesystem::path local(const std::string& name) const;

    const ChannelProfile& profile_;
    StreamSettings settings_;
    GrabberPorts ports_;
    std::filesystem::path workDir_;
    std::string stats_;
    std::string info_;
    MainFormView view_;
    RunState state_;
    bool running_ = false;
    std::chrono::steady_clock::time_point lastPaint_{};
};

}  // namespace tessaly
