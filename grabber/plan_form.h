#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "grabber/channel_profile.h"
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

// The planner form "Eine Aufnahme planen" (TPlan) without its widgets: the
// state of its controls and its handlers. The window mirrors this state.
class PlanForm {
public:
    struct ResBox {
        std::vector<std::string> items;
        int itemIndex = -1;  // -1: no entry selected
        std::string text;
    };

    // "AP.cmd" is written to and run in `folder`. `installFolder` is the
    // folder of the running program with its trailing "/"; `today` gives the
    // calendar's start date.
    PlanForm(const ChannelProfile& profile, RecordingFolder& folder, MessageBox& messageBox,
             std::string installFolder, std::function<PlanDate()> today = localToday);

    // Field contents, as the window shows them.
    std::string Time;
    int TimeCaret = 0;  // caret position in Time, in characters
    std::string TaskName;
    std::string Minutes;
    ResBox Res;
    PlanDate Cal;
    std::string Memo1;

    void FormCreate();
    // `key` is the virtual key code of the released key (Backspace 8,
    // Delete 46). True when Time changed (a colon was appended).
    bool TimeKeyUp(std::uint16_t key);
    // Builds the scheduled-task command, shows it in Memo1, saves it as
    // "AP.cmd" in the folder and has the shell open that file there.
    // Refused fields, or a file that cannot be written: "Fehler!".
    void Button1Click();

    // Selects entry `index` (out of range: none, the box empties).
    void setResItemIndex(int index);
    // Text typed into Res: selects the entry it matches exactly, else none.
    void setResText(std::string text);

    [[nodiscard]] const ChannelProfile& profile() const { return profile_; }

private:
    const ChannelProfile& profile_;
    RecordingFolder& folder_;
    MessageBox& messageBox_;
    std::string installFolder_;
    std::function<PlanDate()> today_;
};

}  // namespace tessaly
