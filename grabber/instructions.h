#pragma once

#include <array>
#include <string_view>

// The instruction texts that the main window shows before the first playlist,
// and the captions of its label TTH.
namespace tessaly::instructions {

inline constexpr std::string_view kLine1 = "Quelltext der Linkliste wird hier erscheinen!";
inline constexpr std::string_view kLine2 = "Anleitung:";
inline constexpr std::string_view kStep2 = "2. Auf \"Start\" klicken.";
inline constexpr std::string_view kStep3 = "3. Warten bis \"Fertig\" angezeigt wird!";
inline constexpr std::string_view kStep4 = "4. Auf \"Teildateien zusammenfügen\" klicken";
inline constexpr std::string_view kStep5 = "ggf 5. Auf \"MKVmerge ausführen\" klicken";
inline constexpr std::string_view kCpu1 =
    "Funktioniert nicht, wenn ffmpeg, Freemake Video Converter ";
inline constexpr std::string_view kCpu2 =
    "oder ein anderes Programm die CPU vom Computer zu mehr als 50% blockiert!";
inline constexpr std::string_view kPs = "PS: Keine Garantie für gelungene Aufnahmen!";

inline constexpr std::array<std::string_view, 13> kThirtyMinutes{
    kLine1,
    kLine2,
    "1. Zu ladende Minten einstellen (Achtung! Livestream beginnt 30 Minuten in der "
    "Vergangenheit.",
    "Wenn Sie also 30 Minuten in der Zukunft haben wollen müssen Sie 60 Minuten einstellen.)",
    kStep2,
    kStep3,
    kStep4,
    kStep5,
    "",
    kCpu1,
    kCpu2,
    "",
    kPs,
};

inline constexpr std::array<std::string_view, 13> kTwoMinutes{
    kLine1,
    kLine2,
    "1. Zu ladende Minten einstellen (Achtung! Livestream beginnt etwa 2 Minuten in der "
    "Vergangenheit.",
    "Wenn Sie also 5 Minuten in der Zukunft haben wollen müssen Sie 7 Minuten einstellen.)",
    kStep2,
    kStep3,
    kStep4,
    kStep5,
    "",
    kCpu1,
    kCpu2,
    "",
    kPs,
};

inline constexpr std::array<std::string_view, 15> kFiveMinutes{
    kLine1,
    kLine2,
    "1. Zu ladende Minten einstellen (Achtung! Livestream beginnt 5 Minuten in der "
    "Vergangenheit.",
    "Wenn Sie also fünf Minuten in der Zukunft haben wollen müssen Sie 10 Minuten einstellen.)",
    kStep2,
    kStep3,
    kStep4,
    kStep5,
    "",
    kCpu1,
    kCpu2,
    "",
    "Nur mit sehr schneller Verbindung funktioniert die Auflösung 1280x720!",
    "",
    kPs,
};

inline constexpr std::array<std::string_view, 12> kShort{
    kLine1, kLine2, "1. Zu ladende Minten einstellen",
    kStep2, kStep3, kStep4,
    kStep5, "",     kCpu1,
    kCpu2,  "",     kPs,
};

inline constexpr std::string_view kTthLong =
    "Zeit bis zur wieder- aufnahme des Downloads im Titel der Anwendung";
inline constexpr std::string_view kTthShort =
    "Zeit bis zur wieder- aufnahme des Downloads im Titel";

}  // namespace tessaly::instructions
