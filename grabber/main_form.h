#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "channels/channel_profile.h"
#include "common/combo_box.h"
#include "common/settings.h"
#include "grabber/recording_engine.h"

namespace tessaly {

// The state of the main window's controls; the window mirrors it to its
// widgets and writes user edits of Mtl and Res into it before a handler runs.
struct MainFormView {
    std::string title;
    ComboBox mtl;
    ComboBox res;
    std::vector<std::string> memo1Lines;
    std::string smText;
    bool tthVisible = false;
};

// The recorder's main form over its recording engine: the countdown in the
// title, the minutes and resolution boxes, start-up and command line. Errors
// leave the handlers as exceptions (std::runtime_error, IniWriteError); the
// caller reports them as the standard error, except in FormShow, which
// reports an error of the command-line start itself.
class MainForm final : private RecordingObserver {
public:
    MainForm(const ChannelProfile& profile, StreamSettings settings, RecordingPorts ports);

    // One leg of the recording with the chosen resolution.
    void StartClick();
    // How often the window calls Timer1Timer.
    static constexpr std::chrono::seconds kTimer1Interval{1};

    // The one-second tick of the pause countdown.
    void Timer1Timer();
    // Takes the minutes from the view's Mtl text as the new target.
    void MtlChange();
    // The first show of the window: default target, then the command line
    // (`args` without the program name; only the first two are used).
    void FormShow(const std::vector<std::string>& args);
    // Opens the planner through `onShowPlanner`.
    void PiClick();
    // Whether the window may close now. While mkvmerge makes the recording's
    // file it may not: ending the program then would leave that file
    // unflagged; the memo says that the window closes once mkvmerge is done,
    // and closeReady() tells when.
    [[nodiscard]] bool FormCloseQuery();
    // A close was put off for mkvmerge, which has ended since (its end is
    // looked at by Timer1Timer): the window closes now.
    [[nodiscard]] bool closeReady() const { return closePending_ && !engine_.mkvmergeRunning(); }

    // Called while a leg runs, after the view changed, before events are let through.
    std::function<void()> onViewChanged;
    std::function<void()> onShowPlanner;

    [[nodiscard]] const MainFormView& view() const { return view_; }
    [[nodiscard]] MainFormView& view() { return view_; }
    [[nodiscard]] const RecordingEngine& engine() const { return engine_; }

private:
    void playlistLoaded(const std::vector<std::string>& lines) override;
    void paused() override;
    void legEnded(double minutes) override;
    void progress() override;

    [[nodiscard]] const Resolution* chosenResolution() const;
    void selectResolution(std::int32_t index);
    void changed();

    const ChannelProfile& profile_;
    MessageBox& messages_;
    MainFormView view_;
    RecordingEngine engine_;
    bool closePending_ = false;
};

}  // namespace tessaly
