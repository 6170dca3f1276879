#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "channels/all_channels.h"
#include "common/ini_file.h"
#include "common/recording_folder.h"
#include "common/settings.h"
#include "common/stat_ini.h"
#include "grabber/channel_addresses.h"
#include "grabber/main_form.h"
#include "grabber/number_text.h"
#include "grabber/recording_engine.h"
#include "ports/system_facts.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly::test {

// Fake ports for a recording into a sandbox folder, with its "Stat.ini" there.
struct FakeRecordingPorts {
    [[nodiscard]] RecordingPorts ports() {
        return {net, processes, pump, box, log, ini, folder, lock, clock, disk, facts};
    }

    Sandbox sb;
    FakeDownloader net;
    FakeShell shell;
    FakeClock clock;
    FakeMessageLog log;
    FakeRecordingLock lock;
    FakeDisk disk;
    RecordingFolder folder{sb.path(), shell};
    FakeProcessList processes;
    FakeEventPump pump;
    FakeMessageBox box;
    IniFile ini{sb / "Stat.ini"};
    // The system whose paths the recording writes; Windows' also on Linux.
    SystemFacts facts = kPosixFacts;
};

// A channel's recording folder in the sandbox, with its parts folder and its
// scripts, and a scripted channel server: segments `first` to `live` exist,
// the playlist names `windowStart` on line 7. The fake shell runs the scripts
// as the real ones would, and mkvmerge as `mkvmergeEnds` says.
class ChannelRig : public FakeRecordingPorts {
public:
    static constexpr const char* kProbe = "http://127.0.0.1:8470/probe.txt";

    // One download at a time unless `parallel` says otherwise.
    explicit ChannelRig(const ChannelProfile& profile = kMorvProfile, int parallel = 1,
                        const SystemFacts& system = kPosixFacts)
        : profile(profile) {
        facts = system;
        settings = builtInAddresses(profile);
        settings.parallelDownloads = parallel;
        settings.probeUrl = kProbe;
        if (profile.SegmentStepping == Stepping::CounterSuffix) {
            first = live = windowStart = 100000;
        }
        net.content[kProbe] = "ok";
        net.fallback = [this](const std::string& url) { return serve(url); };
        std::filesystem::create_directory(sb / PartsFolder(profile, facts.pathSeparator));
        for (const std::string& script : {ClearScript(profile), std::string(profile.MergeScript)}) {
            writeFile(sb / script, "#!/bin/sh\n");
        }
        shell.onStartAndWait = [this](const std::string& file) { runScript(file); };
        shell.onOpenWatched = [this](const std::string&) {
            if (mkvmergeEnds == 0 || mkvmergeEnds == 1) {
                writeFile(sb / OutputFile(this->profile), "MKV");
            }
            return mkvmergeEnds;
        };
    }

    // What the real scripts do: the clear script empties the parts folder and
    // makes it where it is missing; the merge script joins the parts in order
    // (nothing where the disk has no room for them).
    void runScript(const std::string& file) {
        const std::filesystem::path parts = sb / PartsFolder(profile, facts.pathSeparator);
        if (file == ClearScript(profile)) {
            std::filesystem::remove_all(parts);
            std::filesystem::create_directory(parts);
        } else if (file == profile.MergeScript) {
            std::string joined;
            for (int n = 1; std::filesystem::exists(part(n)); ++n) joined += readFile(part(n));
            if (disk.take(joined.size())) writeFile(sb / MergedFile(profile), joined);
        }
    }

    // Fixed position: the channel's URL layout, 7 characters up to the number.
    [[nodiscard]] std::string segmentUrl(int number) const {
        if (profile.SegmentStepping == Stepping::CounterSuffix) {
            return segmentBase + std::to_string(number) + ".ts";
        }
        return settings.streamBase + "seg_hd_" + std::to_string(number) +
               "_av-p.ts?sd=10&rebase=on";
    }
    [[nodiscard]] std::string playlist(int lines = 9) const {
        std::string text =
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n"
            "#EXT-X-DISCONTINUITY-SEQUENCE:0\n#EXTINF:10.000,\n" +
            segmentUrl(windowStart) + "\n#EXTINF:10.000,\n" + segmentUrl(windowStart + 1) + "\n";
        std::string cut;
        std::size_t at = 0;
        for (int i = 0; i < lines && at < text.size(); ++i) {
            const auto end = text.find('\n', at);
            cut += text.substr(at, end - at + 1);
            at = end + 1;
        }
        return cut;
    }
    void servePlaylist(const std::string& text) {
        for (const Resolution& r : profile.Resolutions) {
            net.content[settings.streamBase + std::string(r.PlaylistName)] = text;
        }
    }
    void servePlaylist() { servePlaylist(playlist()); }
    void withdrawPlaylist() {
        for (const Resolution& r : profile.Resolutions) {
            net.content.erase(settings.streamBase + std::string(r.PlaylistName));
        }
        net.fallback = nullptr;
    }

    [[nodiscard]] std::filesystem::path part(int n) const {
        return sb / (PartsFolder(profile, facts.pathSeparator) + NumToFileName(n) + ".ts");
    }
    [[nodiscard]] std::string stats(std::string_view key) const {
        return ini.readString(statsSection(profile.Tag), key, "<none>");
    }
    [[nodiscard]] std::string info(std::string_view key) const {
        return ini.readString(infoSection(profile.Tag), key, "<none>");
    }
    // What the server answers for segment `number`.
    [[nodiscard]] static std::string segmentBody(int number) {
        return tsPacket("SEG" + std::to_string(number));
    }
    // Part n holds segment `segment`, exactly as served.
    [[nodiscard]] bool partHolds(int n, int segment) const {
        return std::filesystem::exists(part(n)) && readFile(part(n)) == segmentBody(segment);
    }
    [[nodiscard]] int segmentRequests() const {
        int count = 0;
        for (const std::string& url : net.requested)
            count += url.ends_with(".ts") || url.find(".ts?") != std::string::npos;
        return count;
    }
    [[nodiscard]] std::vector<std::string> shellFiles() const {
        std::vector<std::string> files;
        for (const auto& call : shell.calls) files.push_back(call.file);
        return files;
    }

    const ChannelProfile& profile;
    StreamSettings settings;
    std::string segmentBase = "http://127.0.0.1:8470/quil/live/vesto_925Num";
    // Counter-suffix channels number their segments from 100000.
    int first = 100000000;
    int live = 100000000;
    int windowStart = 100000000;
    // Called before a segment is served, e.g. to look at Stat.ini.
    std::function<void(int number)> onSegment;
    // Segments not available the next time they are asked for.
    std::set<int> failOnce;
    // The exit status of mkvmerge, which ends at once and with 0 or 1 makes
    // its file; nullopt: it runs until the test ends it.
    std::optional<int> mkvmergeEnds = 0;

private:
    std::optional<std::string> serve(const std::string& url) {
        int number = -1;
        if (profile.SegmentStepping == Stepping::CounterSuffix) {
            const auto slash = url.rfind('/');
            const auto num = url.find("Num", slash);
            if (num == std::string::npos || !url.ends_with(".ts")) return std::nullopt;
            number = std::stoi(url.substr(num + 3, url.size() - num - 6));
        } else {
            const std::string prefix = settings.streamBase + "seg_hd_";
            if (!url.starts_with(prefix)) return std::nullopt;
            number = std::stoi(url.substr(prefix.size(), 9));
            if (url != segmentUrl(number)) return std::nullopt;
        }
        if (number < first || number > live || failOnce.erase(number) > 0) return std::nullopt;
        if (onSegment) onSegment(number);
        // A body the disk has no room for is not stored.
        std::string body = segmentBody(number);
        if (!disk.take(body.size())) return std::nullopt;
        return body;
    }
};

// The grabber's main form over a ChannelRig, made as the program makes it,
// with the window's default target of 120 minutes.
class MainFormRig : public ChannelRig {
public:
    explicit MainFormRig(const ChannelProfile& profile = kMorvProfile, int parallel = 1,
                         const SystemFacts& system = kPosixFacts)
        : ChannelRig(profile, parallel, system) {
        startProgram();
    }

    // A program starts on the folder: a new form with `minutes` as its target.
    void startProgram(const std::string& minutes = "120") {
        form = std::make_unique<MainForm>(profile, settings, ports());
        setMinutes(minutes);
    }
    // A program ended during a recording, started again on the same folder.
    void restart(const std::string& minutes = "2") {
        startProgram(minutes);
        shell.calls.clear();
    }
    // The program ends, its recording flagged unfinished, and starts again
    // over the same folder with a one-minute target.
    void restartUnfinished() {
        ini.writeBool(infoSection(profile.Tag), kKeyShowButton, false);
        startProgram("1");
    }
    void setMinutes(const std::string& text) {
        form->view().mtl.type(text);
        form->MtlChange();
    }
    // The window's timer ticks until `seconds` of the countdown are left.
    void countDownTo(int seconds) {
        while (state().T > seconds) form->Timer1Timer();
    }
    [[nodiscard]] const RunState& state() const { return form->engine().state(); }

    std::unique_ptr<MainForm> form;
};

}  // namespace tessaly::test
