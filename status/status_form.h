#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/combo_box.h"
#include "common/ini_file.h"
#include "ports/process_list.h"
#include "ports/recording_folder.h"
#include "status/status_layout.h"

namespace tessaly {

// Size of the file `name` in bytes; 0 when no such file is found or it cannot
// be examined. Never throws.
[[nodiscard]] std::int64_t GetFileSize(const std::filesystem::path& name) noexcept;

// "Datei"/"von" as the progress bar takes them: a decimal integer (optional
// sign) that fits 32 bits; anything else gives 0, as does a negative value.
[[nodiscard]] int progressValue(std::string_view text) noexcept;

// The state of the monitor's controls; the window mirrors it after each handler.
struct StatusFormView {
    ComboBox statusOf;  // the channels of the running recorders
    std::string eiText;
    std::string urlText = std::string(kStatusLayout.url.caption);
    bool urlVisible = false;  // the URL label exists but is never shown
    // Both at least 0; a position above the maximum means a full bar.
    int barMaximum = 0;
    int barPosition = 0;
    bool playFVisible = true;
    std::string fsText = std::string(kStatusLayout.fs.caption);
};

// The status monitor's window as plain state plus its event handlers; nothing
// here raises.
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

    [[nodiscard]] const StatusFormView& view() const { return view_; }

private:
    void refresh();
    [[nodiscard]] int indexOf(std::string_view tag) const;
    void removeEntry(int index);

    const ProcessList& processes_;
    RecordingFolder& folder_;
    std::filesystem::path installDir_;
    FileExists fileExists_;
    std::optional<IniFile> Ini;
    StatusFormView view_;
};

}  // namespace tessaly
