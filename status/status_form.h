#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/combo_box.h"
#include "common/ini_file.h"
#include "common/recording_folder.h"
#include "ports/process_list.h"
#include "ports/system_facts.h"
#include "status/status_layout.h"

namespace tessaly {

// Size of the file `name` in bytes; 0 when no such file is found or it cannot
// be examined. Never throws.
[[nodiscard]] std::int64_t GetFileSize(const std::filesystem::path& name) noexcept;

// "Datei"/"von" as the progress bar takes them: a decimal integer (optional
// sign) that fits 32 bits; anything else gives 0, as does a negative value.
[[nodiscard]] int progressValue(std::string_view text) noexcept;

// The state of the monitor's controls; the window mirrors it to its widgets
// and writes the user's picks and typing in the chooser into it before a
// handler runs.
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

// Everything the monitor touches outside itself.
struct StatusPorts {
    const ProcessList& processes;
    // The recordings' folder: relative file names in "Stat.ini" and the
    // finished file are found there, and players start there.
    RecordingFolder& folder;
};

// The status monitor's window as plain state plus its event handlers; nothing
// here raises.
class StatusForm {
public:
    // `installDir` is the folder of the executables: it holds "Stat.ini" and
    // the parts folders. Of `facts` the monitor takes the VLC executables.
    StatusForm(std::filesystem::path installDir, const SystemFacts& facts, StatusPorts ports);

    // Handlers.
    void FormCreate();
    // How often the window calls Timer1Timer: five times a second.
    static constexpr std::chrono::milliseconds kTimer1Interval{200};

    // The poll: adds running channels, removes ended ones, selects the first
    // entry when none is selected, then refreshes.
    void Timer1Timer();
    // The refresh for the user's change of the chooser: a text that names a
    // listed channel, or begins one as the box completes it (letters in
    // either case), selects that channel and makes its name the text; any
    // other text leaves no selection, so the next poll goes back to the
    // first entry. The windows keep showing what was typed
    // (ComboBox::showsSelected).
    void StatusOfChange();
    // Starts the first VLC found (links followed) with the parts folder.
    void PlayDonePartsClick();
    void PlayFClick();

    // Called after each refresh, when the view changed.
    std::function<void()> onViewChanged;

    [[nodiscard]] const StatusFormView& view() const { return view_; }
    [[nodiscard]] StatusFormView& view() { return view_; }

private:
    void refresh();
    [[nodiscard]] int indexOf(std::string_view tag) const;
    void removeEntry(int index);

    std::filesystem::path installDir_;
    const SystemFacts& facts_;
    StatusPorts ports_;
    std::optional<IniFile> Ini;
    StatusFormView view_;
};

}  // namespace tessaly
