#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "channels/channel_profile.h"
#include "common/combo_box.h"
#include "common/recording_folder.h"
#include "ports/clock.h"
#include "ports/message_box.h"
#include "ports/system_facts.h"

namespace tessaly {

struct PlanDate {
    int year = 2000;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    friend bool operator==(const PlanDate&, const PlanDate&) = default;
};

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

// Everything the planner touches outside itself.
struct PlanPorts {
    RecordingFolder& folder;  // "AP.cmd" is written to and run there
    MessageBox& messages;
    const Clock& clock;  // its wall time gives the calendar's start date
    const SystemFacts& facts;
};

// The planner form "Eine Aufnahme planen" (TPlan) without its widgets: the
// state of its controls and its handlers.
class PlanForm {
public:
    // `installFolder` is the folder of the running program with its trailing
    // separator, as the planned command names it.
    PlanForm(const ChannelProfile& profile, std::string installFolder, PlanPorts ports);

    // The calendar starts on the clock's day, in local time.
    void FormCreate();
    // `key` is the virtual key code of the released key (Backspace 8,
    // Delete 46); after two characters of the time it appends the colon and
    // puts the caret after it. A colon typed right after the added one goes.
    void TimeKeyUp(std::uint16_t key);
    // Builds the scheduled-task command, shows it in memo1, saves it as
    // "AP.cmd" in the folder and runs that file there, waiting a bounded time
    // for it; the scheduler's answer goes on a line under the command.
    // Characters of the task name that the command interpreter cannot read
    // are replaced by plain look-alikes, and memo1 names the task so made.
    // Refused fields (planFieldsProblem, or a character without a
    // look-alike), or a file that cannot be written: "Fehler!", with the
    // reason in memo1 and as the box's logged cause. A run that fails shows
    // what it printed (or why it gave no answer).
    void Button1Click();

    // Called inside a handler after the view changed, before a box shows or
    // the command runs.
    std::function<void()> onViewChanged;

    [[nodiscard]] const PlanFormView& view() const { return view_; }
    [[nodiscard]] PlanFormView& view() { return view_; }

private:
    void show(const std::string& text);
    void refuse(const std::string& reason);
    void changed();

    const ChannelProfile& profile_;
    std::string installFolder_;
    PlanPorts ports_;
    PlanFormView view_;
};

}  // namespace tessaly
