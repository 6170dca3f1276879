#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"
#include "ports/process_list.h"
#include "ports/recording_folder.h"

namespace tessaly {

// The VLC executables tried by PlayDonePartsClick, first one found wins.
inline constexpr std::array<std::string_view, 2> kVlcCandidates = {"/usr/bin/vlc",
                                                                   "/usr/local/bin/vlc"};

// Size of the file `name` in bytes; 0 when no such file is found or it cannot
// be examined. Never throws.
[[nodiscard]] std::int64_t GetFileSize(const std::filesystem::path& name) noexcept;

// "Datei"/"von" as the progress bar takes them: a decimal integer (optional
// sign) that fits 32 bits; anything else gives 0, as does a negative value.
[[nodiscard]] int progressValue(std::string_view text) noexcept;

// The status monitor's window as plain state plus its event handlers. A view
// mirrors the state after each handler; nothing here raises.
class StatusForm {
public:
    using FileExists = std::function<bool(const std::filesystem::path&)>;

    // `folder` is the recordings' folder: relative file names in "Stat.ini"
    // and the finished file are found there, and players start there.
    // `installDir` is the folder of the executables: it holds "Stat.ini" and
    // the parts folders. `fileExists` tests the VLC candidates (follows links).
    StatusForm(const ProcessList& processes, RecordingFolder& folder,
               std::filesystem::path installDir, FileExists fileExists = {});

    // Handlers.
    void FormCreate();
    // The poll: adds running channels, removes ended ones, selects the first
    // entry when none is selected, then refreshes.
    void Timer1Timer();
    // The refresh alone, for a change of the chooser's text by the user.
    void StatusOfChange();
    void PlayDonePartsClick();
    void PlayFClick();

    // The user's actions on the chooser; each ends in StatusOfChange.
    void userPicksEntry(int index);
    void userTypesText(std::string text);

    // Control state.
    [[nodiscard]] const std::vector<std::string>& statusOfItems() const { return items_; }
    // -1 while no entry is selected.
    [[nodiscard]] int statusOfIndex() const { return selected_; }
    [[nodiscard]] const std::string& statusOfText() const { return text_; }
    [[nodiscard]] const std::string& eiText() const { return ei_; }
    [[nodiscard]] const std::string& urlText() const { return url_; }
    // The URL label exists but is never shown.
    [[nodiscard]] bool urlVisible() const { return false; }
    // Both at least 0; a position above the maximum means a full bar.
    [[nodiscard]] int barMaximum() const { return barMaximum_; }
    [[nodiscard]] int barPosition() const { return barPosition_; }
    [[nodiscard]] bool playFVisible() const { return playFVisible_; }
    [[nodiscard]] const std::string& fsText() const { return fs_; }

private:
    void refresh();
    [[nodiscard]] int indexOf(std::string_view tag) const;
    void removeEntry(int index);

    const ProcessList& processes_;
    RecordingFolder& folder_;
    std::filesystem::path installDir_;
    FileExists fileExists_;
    std::optional<IniFile> Ini;

    std::vector<std::string> items_;
    int selected_ = -1;
    std::string text_;
    std::string ei_;
    std::string url_ = "URL steht hier";
    int barMaximum_ = 0;
    int barPosition_ = 0;
    bool playFVisible_ = true;
    std::string fs_ = "Segmentgröße:";
};

}  // namespace tessaly
