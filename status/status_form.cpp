#include "status/status_form.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include "channels/all_channels.h"
#include "common/ascii.h"
#include "common/number_format.h"
#include "common/process_exists.h"
#include "common/stat_ini.h"
#include "common/utf8_path.h"
#include "ports/system_facts.h"

namespace tessaly {

std::int64_t GetFileSize(const std::filesystem::path& name) noexcept {
    try {
        std::error_code ec;
        const auto size = std::filesystem::file_size(name, ec);
        if (ec || size > static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max())) {
            return 0;
        }
        return static_cast<std::int64_t>(size);
    } catch (...) {
        return 0;
    }
}

int progressValue(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value < 0 ? 0 : value;
}

StatusForm::StatusForm(std::filesystem::path installDir, const SystemFacts& facts,
                       StatusPorts ports)
    : installDir_(std::move(installDir)), facts_(facts), ports_(ports) {}

void StatusForm::FormCreate() {
    Ini.emplace(statIniPath(installDir_));
}

void StatusForm::Timer1Timer() {
    // One scan of the running processes, asked six times within one poll.
    const std::vector<std::string> running = ports_.processes.executableNames();
    for (const ChannelProfile* profile : kAllProfiles) {
        const std::string_view tag = profile->Tag;
        const int index = indexOf(tag);
        if (processExists(running, std::string(tag) + ".exe")) {
            if (index < 0) view_.statusOf.items.emplace_back(tag);
        } else if (index >= 0) {
            removeEntry(index);
        }
    }
    // With nothing selected the first entry is chosen, or the text empties.
    if (view_.statusOf.index < 0) view_.statusOf.select(0);
    refresh();
}

void StatusForm::StatusOfChange() {
    // A name typed in part is taken as the entry the box completes it to.
    int index = indexOf(view_.statusOf.text);
    if (const std::string* item = view_.statusOf.completion(view_.statusOf.text);
        index < 0 && item != nullptr) {
        index = indexOf(*item);
    }
    if (index >= 0) {
        view_.statusOf.select(index);
    } else {
        view_.statusOf.index = -1;
    }
    refresh();
}

void StatusForm::refresh() {
    const std::string stats = statsSection(view_.statusOf.text);
    const std::string info = infoSection(view_.statusOf.text);
    // One read of the file for all keys of this poll.
    const IniSnapshot ini = Ini ? Ini->snapshot() : IniSnapshot();
    const auto read = [&ini, &stats](std::string_view key, std::string_view def) {
        return ini.readString(stats, key, def);
    };

    view_.eiText = "Datei " + read(kKeyDatei, "%Number%") + " von " + read(kKeyVon, "%Number%");
    view_.urlText = read(kKeyUrl, "%URL%");
    view_.barMaximum = progressValue(read(kKeyVon, "0"));
    view_.barPosition = progressValue(read(kKeyDatei, "0"));
    view_.playFVisible = ini.readBool(info, kKeyShowButton, false);
    const std::string fileName = read(kKeyDateiname, "Ausgabe.mkv");
    const double megabytes =
        static_cast<double>(GetFileSize(ports_.folder / fileName)) / 1024 / 1024;
    view_.fsText =
        std::string(kStatusLayout.fs.caption) + " " + formatGeneral(megabytes, 15) + " MB";
    if (onViewChanged) onViewChanged();
}

void StatusForm::PlayDonePartsClick() {
    // VLC is given the folder without its trailing "/".
    std::string partsFolder = utf8FromPath(
        installDir_ / pathFromUtf8(PartsFolder(view_.statusOf.text, facts_.pathSeparator)));
    partsFolder.pop_back();
    for (const std::string_view vlc : facts_.vlcCandidates) {
        std::error_code ec;
        if (std::filesystem::exists(pathFromUtf8(vlc), ec)) {
            ports_.folder.open(std::string(vlc), "\"" + partsFolder + "\"");
            return;
        }
    }
}

void StatusForm::PlayFClick() {
    ports_.folder.open(OutputFile(view_.statusOf.text), "");
}

int StatusForm::indexOf(std::string_view tag) const {
    for (std::size_t i = 0; i < view_.statusOf.items.size(); ++i) {
        if (equalsIgnoreAsciiCase(view_.statusOf.items[i], tag)) return static_cast<int>(i);
    }
    return -1;
}

void StatusForm::removeEntry(int index) {
    view_.statusOf.items.erase(view_.statusOf.items.begin() + index);
    if (view_.statusOf.index == index) {
        // The chosen channel's grabber ended: nothing stays selected.
        view_.statusOf.select(-1);
    } else if (view_.statusOf.index > index) {
        --view_.statusOf.index;
    }
}

}  // namespace tessaly
