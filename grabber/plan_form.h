#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "channels/channel_profile.h"
#include "common/combo_box.h"
#include "ports/message_box.h"
#include "ports/recording_folder.h"

namespace tessaly {

struct PlanDate {
    int year = 2000;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    friend bool operator==(const PlanDate&, const PlanDate&) = default;
};

// Today's date in local time.
[[nodiscard]] PlanDate localToday();

// The state of the planner's controls; the window mirrors it to its widgets
// and writes user edits into it before a handler runs.
struct PlanFormView {
    std::string time;
    int timeCaret = 0;  // caret position in time, in characters
    std::string taskName;
    std::string minutes;
    ComboBox res;
    PlanDate cal;
    std::string memo1;
};

// The planner form "Eine Aufnahme planen" (TPlan) without its widgets: the
// state of its controls and its handlers.
class PlanForm {
public:
    // "AP.cmd" is written to and run in `folder`. `installFolder` is the
    // folder of the running program with its trailing "/"; `today` gives the
    // calendar's start date.
    PlanForm(const ChannelProfile& profile, RecordingFolder& folder, MessageBox& messageBox,
             std::string installFolder, std::function<PlanDate()> today = localToday);

    void FormCreate();
    // `key` is the virtual key code of the released key (Backspace 8,
    // Delete 46). True when the time changed (a colon was appended).
    bool TimeKeyUp(std::uint16_t key);
    // Builds the scheduled-task command, shows it in memo1, saves it as
    // "AP.cmd" in the folder and runs that file there, waiting a bounded time
    // for it. Refused fields (also characters the command interpreter
    // cannot read), or a file that cannot be written: "Fehler!".
    // A run that fails shows what it printed (or why it gave no answer).
    void Button1Click();

    [[nodiscard]] const PlanFormView& view() const { return view_; }
    [[nodiscard]] PlanFormView& view() { return view_; }

private:
    const ChannelProfile& profile_;
    RecordingFolder& folder_;
    MessageBox& messageBox_;
    std::string installFolder_;
    std::function<PlanDate()> today_;
    PlanFormView view_;
};

}  // namespace tessaly
