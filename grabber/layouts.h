#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "channels/all_channels.h"
#include "channels/channel_profile.h"
#include "common/window_layout.h"
#include "grabber/instructions.h"

// The layout tables of a grabber's two windows: the main window and the
// planner. Both front-ends build their windows from them.
namespace tessaly {

// What the windows of one channel's program have of their own.
struct ChannelWindows {
    std::string_view tag;
    // Memo1's lines before the first playlist.
    std::span<const std::string_view> instructions;
    Rect smPlace;
    bool memoWraps = true;
    std::string_view tthCaption;
    // The planner's fields show their placeholders as tooltips too.
    bool planTooltips = false;
};

namespace layout {
// The label SM of the two channels whose minutes must be a whole number.
inline constexpr Rect kSmNarrow{712, 100, 41, 25};
inline constexpr Rect kSmWide{688, 100, 85, 25};
}  // namespace layout

inline constexpr std::array<ChannelWindows, 6> kChannelWindows{{
    {.tag = "Morv",
     .instructions = instructions::kThirtyMinutes,
     .smPlace = layout::kSmNarrow,
     .tthCaption = instructions::kTthLong},
    {.tag = "Hesk",
     .instructions = instructions::kThirtyMinutes,
     .smPlace = layout::kSmNarrow,
     .tthCaption = instructions::kTthLong},
    {.tag = "Yorn",
     .instructions = instructions::kFiveMinutes,
     .smPlace = layout::kSmWide,
     .tthCaption = instructions::kTthLong,
     .planTooltips = true},
    {.tag = "Tobu",
     .instructions = instructions::kTwoMinutes,
     .smPlace = layout::kSmNarrow,
     .tthCaption = instructions::kTthLong},
    {.tag = "Pell",
     .instructions = instructions::kFiveMinutes,
     .smPlace = layout::kSmWide,
     .tthCaption = instructions::kTthLong,
     .planTooltips = true},
    {.tag = "Quil",
     .instructions = instructions::kShort,
     .smPlace = layout::kSmNarrow,
     .memoWraps = false,
     .tthCaption = instructions::kTthShort},
}};

// The windows of the channel `profile`; a channel without an entry does not build.
[[nodiscard]] constexpr const ChannelWindows& channelWindows(const ChannelProfile& profile) {
    for (const ChannelWindows& w : kChannelWindows) {
        if (w.tag == profile.Tag) return w;
    }
    throw "a channel without its windows' entry";
}
static_assert(std::ranges::all_of(kAllProfiles, [](const ChannelProfile* p) {
    return channelWindows(*p).tag == p->Tag;
}));

// The recorder's main window.
struct MainLayout {
    WindowLayout window;
    ControlLayout start, label2, mtl, res, pi, memo1, mh, sm, tth;
    bool memoWraps;
    std::span<const std::string_view> instructions;

    [[nodiscard]] constexpr std::array<const ControlLayout*, 9> controls() const {
        return {&start, &label2, &mtl, &res, &pi, &memo1, &mh, &sm, &tth};
    }
    // The order the Tab key moves the focus in; the labels take none.
    [[nodiscard]] constexpr std::array<const ControlLayout*, 5> tabOrder() const {
        return {&memo1, &start, &mtl, &res, &pi};
    }
};

[[nodiscard]] constexpr MainLayout mainLayout(const ChannelProfile& profile) {
    const ChannelWindows& own = channelWindows(profile);
    return {
        .window = {.title = profile.Title, .width = 781, .height = 264},
        .start = {.name = "Start", .place = {12, 0, 75, 25}, .caption = "Start"},
        .label2 = {.name = "Label2", .place = {113, 5, 85, 13}, .caption = "Minuten zu laden:"},
        .mtl = {.name = "Mtl", .place = {200, 1, 49, 21}},
        .res = {.name = "Res", .place = {272, 4, 157, 21}},
        .pi = {.name = "Pi", .place = {680, 0, 101, 25}, .caption = "Aufnahme planen"},
        .memo1 = {.name = "Memo1", .place = {12, 26, 667, 224}},
        .mh = {.name = "MH",
               .place = {684, 28, 97, 57},
               .caption = "Bereits gespeicherte Minuten:",
               .fontPixels = 16,
               .align = TextAlign::Center,
               .wraps = true},
        .sm = {.name = "SM", .place = own.smPlace, .fontPixels = 21, .align = TextAlign::Center},
        .tth = {.name = "TTH",
                .place = {684, 140, 91, 53},
                .caption = own.tthCaption,
                .align = TextAlign::Center,
                .wraps = true},
        .memoWraps = own.memoWraps,
        .instructions = own.instructions,
    };
}

// The planner "Eine Aufnahme planen".
struct PlanLayout {
    WindowLayout window;
    ControlLayout time, taskName, minutes, res, button1, memo1, cal;

    [[nodiscard]] constexpr std::array<const ControlLayout*, 7> controls() const {
        return {&time, &taskName, &minutes, &res, &button1, &memo1, &cal};
    }
    // The order the Tab key moves the focus in.
    [[nodiscard]] constexpr std::array<const ControlLayout*, 7> tabOrder() const {
        return {&button1, &memo1, &time, &cal, &taskName, &res, &minutes};
    }
};

[[nodiscard]] constexpr PlanLayout planLayout(const ChannelProfile& profile) {
    const bool tips = channelWindows(profile).planTooltips;
    return {
        .window = {.title = "Eine Aufnahme planen", .width = 585, .height = 202},
        .time = {.name = "Time",
                 .place = {12, 12, 121, 21},
                 .placeholder = "Uhrzeit (HH:MM)",
                 .placeholderTip = tips},
        .taskName = {.name = "TaskName",
                     .place = {12, 40, 121, 21},
                     .placeholder = "Name der Aufgabe",
                     .placeholderTip = tips},
        .minutes = {.name = "Minutes",
                    .place = {12, 68, 161, 21},
                    .placeholder = "Anzahl aufgenommener Minuten",
                    .placeholderTip = tips},
        .res = {.name = "Res", .place = {12, 96, 157, 21}},
        .button1 = {.name = "Button1", .place = {12, 124, 75, 25}, .caption = "Create"},
        .memo1 = {.name = "Memo1", .place = {12, 173, 565, 20}},
        .cal = {.name = "Cal", .place = {308, 4, 176, 160}},
    };
}

}  // namespace tessaly
