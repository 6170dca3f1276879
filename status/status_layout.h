/*
 * Holds the places, captions and fonts of the monitor's controls as one compile-time table, from
 * which StatusFormView also takes its starting URL and segment texts. A field that a row leaves
 * out keeps the default of its layout type.
 */
#pragma once

#include <array>

#include "common/window_layout.h"

namespace tessaly {

// The monitor's window; both front-ends build it from this table.
struct StatusLayout {
    WindowLayout window;
    ControlLayout statusOf, url, playF, ins, playDoneParts, fs, ei, status;

    // The pointers lead into this object, so they must not outlive it. A control added to the
    // struct has to be entered here as well, and the array size raised.
    [[nodiscard]] constexpr std::array<const ControlLayout*, 8> controls() const {
        return {&statusOf, &url, &playF, &ins, &playDoneParts, &fs, &ei, &status};
    }
};

// The lower rows share a right edge: URL 8 + 1065, parts button 814 + 259 and progress bar 923 +
// 150 all give 1073.
inline constexpr StatusLayout kStatusLayout{
    .window = {.title = "Status", .width = 1080, .height = 142},
    .statusOf = {.name = "StatusOf", .place = {8, 2, 145, 21}},
    .url = {.name = "URL",
            .place = {8, 36, 1065, 23},
            .caption = "URL steht hier",
            .fontPixels = 19,
            .align = TextAlign::Center},
    .playF = {.name = "PlayF", .place = {180, 72, 119, 25}, .caption = "Fertige Datei abspielen"},
    .ins = {.name = "ins",
            .place = {464, 75, 168, 23},
            .caption = "ist jetzt gespeichert!",
            .fontPixels = 19},
    .playDoneParts = {.name = "PlayDoneParts",
                      .place = {814, 73, 259, 25},
                      .caption = "Bereits heruntergeladene Teile mit VLC abspielen"},
    .fs = {.name = "FS",
           .place = {184, 104, 733, 23},
           .caption = "Segmentgröße:",
           .fontPixels = 19,
           .align = TextAlign::Center},
    // Sized to its text.
    .ei = {.name = "EI", .place = {8, 107, 0, 0}, .fontPixels = 16},
    .status = {.name = "Status", .place = {923, 110, 150, 17}},
};

}  // namespace tessaly
