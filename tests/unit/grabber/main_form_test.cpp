#include "grabber/main_form.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "channels/all_channels.h"
#include "common/error_text.h"
#include "common/stat_ini.h"
#include "grabber/channel_addresses.h"
#include "grabber/merge_command.h"
#include "grabber/number_text.h"
#include "channels/all_channels.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

constexpr const char* kProbe = "http://127.0.0.1:8470/probe.txt";

// A grabber recording into a sandbox folder with a scripted channel server:
// segments `first` to `live` exist, the playlist names `windowStart` on line 7.
class Rig {
public:
    // One download at a time unless `parallel` says otherwise.
    explicit Rig(const ChannelProfile& profile = kMorvProfile, int parallel = 1)
        : profile(profile) {
        settings = builtInAddresses(profile);
        settings.parallelDownloads = parallel;
        settings.probeUrl = kProbe;
        net.content[kProbe] = "ok";
        net.fallback = [this](const std::string& url) { return serve(url); };
        fs::create_directory(sb / PartsFolder(profile));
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
        form = std::make_unique<MainForm>(profile, settings, ports());
        state().CalFileNum = 120 * profile.SegmentsPerMinute;
    }

    // What the real scripts do: the clear script empties the parts folder and
    // makes it where it is missing; the merge script joins the parts in order.
    void runScript(const std::string& file) {
        const fs::path parts = sb / PartsFolder(profile);
        if (file == ClearScript(profile)) {
            fs::remove_all(parts);
            fs::create_directory(parts);
        } else if (file == profile.MergeScript) {
            std::string joined;
            for (int n = 1; fs::exists(part(n)); ++n) joined += readFile(part(n));
            writeFile(sb / MergedFile(profile), joined);
        }
    }
    [[nodiscard]] RecordingPorts ports() {
        return {net, processes, pump, box, log, ini, folder, lock, clock};
    }
    [[nodiscard]] RunState& state() { return form->engine().state(); }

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

    [[nodiscard]] fs::path part(int n) const {
        return sb / (PartsFolder(profile) + NumToFileName(n) + ".ts");
    }
    [[nodiscard]] std::string stats(std::string_view key) const {
        return ini.readString(statsSection(profile.Tag), key, "<none>");
    }
    [[nodiscard]] std::string info(std::string_view key) const {
        return ini.readString(infoSection(profile.Tag), key, "<none>");
    }
    // What the server answers for segment `number`.
    [[nodiscard]] static std::string segmentBody(int number) {
        return test::tsPacket("SEG" + std::to_string(number));
    }
    // Part n holds segment `segment`, exactly as served.
    [[nodiscard]] bool partHolds(int n, int segment) const {
        return fs::exists(part(n)) && readFile(part(n)) == segmentBody(segment);
    }
    [[nodiscard]] int segmentRequests() const {
        int count = 0;
        for (const std::string& url : net.requested)
            count += url.ends_with(".ts") || url.find(".ts?") != std::string::npos;
        return count;
    }
    void setMinutes(const std::string& text) {
        form->view().mtl.type(text);
        form->MtlChange();
    }
    // The program ends, its recording flagged unfinished, and starts again
    // over the same folder with a one-minute target.
    void restartUnfinished() {
        ini.writeBool(infoSection(profile.Tag), kKeyShowButton, false);
        form = std::make_unique<MainForm>(profile, settings, ports());
        setMinutes("1");
    }
    [[nodiscard]] std::vector<std::string> shellFiles() const {
        std::vector<std::string> files;
        for (const auto& call : shell.calls) files.push_back(call.file);
        return files;
    }

    const ChannelProfile& profile;
    test::Sandbox sb;
    test::FakeDownloader net;
    test::FakeShell shell;
    test::FakeClock clock;
    RecordingFolder folder{sb.path(), shell};
    test::FakeProcessList processes;
    test::FakeEventPump pump;
    test::FakeMessageBox box;
    test::FakeMessageLog log;
    test::FakeRecordingLock lock;
    IniFile ini{sb / "Stat.ini"};
    StreamSettings settings;
    std::string segmentBase = "http://127.0.0.1:8470/quil/live/vesto_925Num";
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
    std::unique_ptr<MainForm> form;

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
        return segmentBody(number);
    }
};

// ---- fixed-position run -------------------------------------------------

TEST(FixedRun, FreshRunToTargetStoresSuccessorsOfLine7AndCompletes) {
    Rig rig;
    rig.live = rig.first + 20;
    rig.servePlaylist();
    rig.setMinutes("1");  // six parts
    ASSERT_EQ(rig.state().CalFileNum, 6);

    // At each segment fetch the keys describe the part stored before it.
    std::vector<std::string> seen;
    rig.onSegment = [&](int number) {
        seen.push_back(std::to_string(number) + " " + rig.stats(kKeyDatei) + " " +
                       rig.stats(kKeyUrl) + " " + rig.stats(kKeyDateiname) + " " +
                       rig.info(kKeyShowButton));
    };
    rig.form->StartClick();

    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
    EXPECT_FALSE(fs::exists(rig.part(7)));
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], std::to_string(rig.first + 1) + " 1 <none> AusgabeMorv.mkv 0");
    EXPECT_EQ(seen[3], std::to_string(rig.first + 4) + " 3 " + rig.segmentUrl(rig.first + 3) +
                           " EinzelteileMorv" + systemFacts().pathSeparator + "0003.ts 0");
    EXPECT_EQ(rig.stats(kKeyDatei), "6");
    EXPECT_EQ(rig.stats(kKeyUrl), rig.segmentUrl(rig.first + 6));
    EXPECT_EQ(rig.stats(kKeyDateiname),
              std::string("EinzelteileMorv") + systemFacts().pathSeparator + "0006.ts");
    EXPECT_EQ(rig.info(kKeyShowButton), "1");

    ASSERT_EQ(rig.shell.calls.size(), 4u);
    EXPECT_EQ(rig.shell.calls[0].file, "Ordner löschenMorv.cmd");
    EXPECT_TRUE(rig.shell.calls[0].waited);
    EXPECT_EQ(rig.shell.calls[1].file, "Status.exe");
    EXPECT_EQ(rig.shell.calls[2].file, "MergeMorv.cmd");
    EXPECT_TRUE(rig.shell.calls[2].waited);
    EXPECT_EQ(rig.shell.calls[2].params, "");
    EXPECT_EQ(rig.shell.calls[3].file, "mkvmerge.exe");
    EXPECT_EQ(rig.shell.calls[3].params, mkvmergeParameters(kMorvProfile));
    EXPECT_FALSE(rig.shell.calls[3].waited);
    for (const auto& call : rig.shell.calls) EXPECT_EQ(call.workDir, rig.sb.path()) << call.file;

    EXPECT_EQ(rig.state().C, "");
    EXPECT_EQ(rig.state().FileNum, 6);
    EXPECT_EQ(rig.form->view().smText, "1");
    EXPECT_FALSE(rig.form->view().tthVisible);
    EXPECT_EQ(rig.form->view().memo1Lines.size(), 9u);
    EXPECT_FALSE(fs::exists(rig.sb / "Test.txt"));
}

TEST(FixedRun, FinishedOnlyOnceMkvmergeEndedWellWithItsFile) {
    const std::string notFinished =
        "Die Aufnahme ist nicht fertig; ihre Teile und "
        "\"AusgabeMorv.ts\" bleiben erhalten, ein neuer Start "
        "derselben Aufnahme erstellt \"AusgabeMorv.mkv\" noch einmal.";
    struct Case {
        int status;
        bool madeFile;
        std::vector<std::string> logged;
        std::string error;  // "" when the recording is finished
    };
    for (const Case& c : {
             Case{0, true, {}, ""},
             Case{1,
                  true,
                  {"mkvmerge hat \"AusgabeMorv.mkv\" mit Warnungen erstellt (Rückgabewert 1)."},
                  ""},
             Case{2,
                  true,
                  {},
                  "mkvmerge konnte \"AusgabeMorv.mkv\" nicht erstellen (Rückgabewert 2). " +
                      notFinished},
             Case{0,
                  false,
                  {},
                  "mkvmerge hat \"AusgabeMorv.mkv\" nicht erstellt (Rückgabewert 0). " +
                      notFinished},
         }) {
        SCOPED_TRACE(c.status);
        Rig rig;
        rig.live = rig.first + 20;
        rig.servePlaylist();
        rig.setMinutes("1");
        rig.mkvmergeEnds = std::nullopt;
        rig.form->StartClick();
        ASSERT_EQ(rig.shell.watched.size(), 1u);
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.info(kKeyShowButton), "0") << "not finished while mkvmerge runs";
        EXPECT_FALSE(rig.form->engine().settled()) << "a program without a window waits for it";
        EXPECT_TRUE(rig.lock.held) << "no other program may join again under it";
        rig.form->StartClick();
        EXPECT_EQ(rig.box.shown,
                  (std::vector<std::string>{"mkvmerge erstellt noch \"AusgabeMorv.mkv\"; ein neuer "
                                            "Start ist erst danach möglich."}));
        EXPECT_EQ(rig.shellFiles().back(), "mkvmerge.exe");

        if (c.madeFile) writeFile(rig.sb / "AusgabeMorv.mkv", "MKV");
        rig.shell.watched[0].set_value(c.status);
        if (c.error.empty()) {
            rig.form->Timer1Timer();
        } else {
            try {
                rig.form->Timer1Timer();
                FAIL() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        }
        EXPECT_EQ(rig.log.lines, c.logged);
        EXPECT_EQ(rig.info(kKeyShowButton), c.error.empty() ? "1" : "0");
        EXPECT_EQ(rig.form->engine().finished(), c.error.empty());
        EXPECT_TRUE(rig.form->engine().settled());
        EXPECT_FALSE(rig.lock.held);
        if (c.error.empty()) continue;

        // A new start, in this program or after a restart, runs mkvmerge on
        // the same join again: nothing is fetched, cleared or joined anew.
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(restarted ? "restarted" : "same program");
            if (restarted) rig.restartUnfinished();
            const int requests = rig.segmentRequests();
            const auto calls = static_cast<std::ptrdiff_t>(rig.shell.calls.size());
            rig.mkvmergeEnds = 0;
            rig.form->StartClick();
            EXPECT_EQ(rig.segmentRequests(), requests);
            const std::vector<std::string> files = rig.shellFiles();
            EXPECT_EQ(std::vector<std::string>(files.begin() + calls, files.end()),
                      (std::vector<std::string>{"Status.exe", "mkvmerge.exe"}));
            EXPECT_EQ(rig.info(kKeyShowButton), "1");
            for (int n = 1; n <= 6; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
        }
    }
}

TEST(FixedRun, MkvmergeThatCannotBeStartedIsAnError) {
    Rig rig;
    rig.live = rig.first + 20;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.shell.watchedCannotStart = true;
    try {
        rig.form->StartClick();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "mkvmerge.exe kann nicht gestartet werden. Die Aufnahme ist nicht fertig; ihre "
                  "Teile und \"AusgabeMorv.ts\" bleiben erhalten.");
    }
    EXPECT_EQ(rig.info(kKeyShowButton), "0");
    EXPECT_TRUE(rig.form->engine().settled());
    EXPECT_FALSE(rig.form->engine().finished());

    rig.shell.watchedCannotStart = false;
    rig.form->StartClick();
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.segmentRequests(), 6);
}

TEST(FixedRun, CatchUpRepaintsAtMostEvery40Milliseconds) {
    Rig rig;
    rig.live = rig.first + 50;
    rig.servePlaylist();
    rig.state().CalFileNum = 20;
    rig.onSegment = [&](int) { rig.clock.advance(std::chrono::milliseconds(10)); };
    int changes = 0;
    rig.form->onViewChanged = [&] { ++changes; };
    rig.form->StartClick();
    // Parts 1, 5, 9, 13 and 17; the twentieth completes the recording instead.
    EXPECT_EQ(rig.pump.paints, 5);
    EXPECT_EQ(changes, 1 + 5);  // the playlist, then each repaint
}

TEST(FixedRun, RunningStatusMonitorIsNotStartedAgain) {
    Rig rig;
    rig.live = rig.first + 2;
    rig.servePlaylist();
    rig.processes.names = {"/opt/tessaly/status.EXE"};
    rig.form->StartClick();
    EXPECT_EQ(rig.shellFiles(), std::vector<std::string>{"Ordner löschenMorv.cmd"});
}

TEST(FixedRun, PauseAndResumeKeepEverySegmentOnceWithoutGaps) {
    Rig rig;
    rig.live = rig.first + 3;
    rig.servePlaylist();
    rig.setMinutes("2");  // twelve parts

    rig.form->StartClick();
    const RunState& s = rig.state();
    EXPECT_EQ(s.C, rig.segmentUrl(rig.first + 4));
    EXPECT_EQ(s.D, "");
    EXPECT_EQ(s.FileNum, 4);
    EXPECT_EQ(s.T, 900);
    EXPECT_TRUE(rig.form->view().tthVisible);
    EXPECT_EQ(rig.form->view().smText, "0.67");
    EXPECT_EQ(rig.stats(kKeyDatei), "3");
    EXPECT_FALSE(fs::exists(rig.part(4)));

    // Still at the live edge: the same resume point, nothing stored or lost.
    rig.form->StartClick();
    EXPECT_EQ(s.C, rig.segmentUrl(rig.first + 4));
    EXPECT_EQ(s.FileNum, 4);
    EXPECT_FALSE(fs::exists(rig.part(4)));
    EXPECT_EQ(rig.stats(kKeyDateiname), "AusgabeMorv.mkv");

    rig.live = rig.first + 8;
    rig.windowStart = rig.first + 5;
    rig.servePlaylist();
    rig.form->StartClick();
    for (int n = 1; n <= 8; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
    EXPECT_EQ(s.FileNum, 9);
    EXPECT_EQ(s.C, rig.segmentUrl(rig.first + 9));
    EXPECT_EQ(rig.info(kKeyShowButton), "0");  // a resumption does not reset it

    rig.live = rig.first + 30;
    rig.form->StartClick();
    for (int n = 1; n <= 12; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
    EXPECT_FALSE(fs::exists(rig.part(13)));
    EXPECT_EQ(s.C, "");
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.form->view().smText, "2");
}

TEST(FixedRun, StalePartUnderTheSameNameIsNotTakenForNew) {
    Rig rig;
    rig.servePlaylist();  // nothing after line 7 yet
    writeFile(rig.part(1), "old recording");
    rig.form->StartClick();
    EXPECT_FALSE(fs::exists(rig.part(1)));
    EXPECT_EQ(rig.state().C, rig.segmentUrl(rig.first + 1));
    EXPECT_EQ(rig.state().FileNum, 1);
    EXPECT_EQ(rig.stats(kKeyDatei), "1");
}

TEST(Run, TargetLoweredDuringPauseCompletesAtOnce) {
    // Both steppings pause with parts stored; a target of none then ends the
    // recording with them, without fetching another segment.
    const struct {
        const ChannelProfile* profile;
        int first;  // of the simulated window
        int live;   // segments after `first`
        int stored;
        const char* minutes;
    } cases[] = {
        {&kMorvProfile, 100000000, 3, 3, "0.5"},
        {&kQuilProfile, 100000, 100, 5, "0.33"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile->Tag));
        Rig rig(*c.profile);
        rig.first = rig.windowStart = c.first;
        rig.live = c.first + c.live;
        rig.servePlaylist();
        rig.form->StartClick();
        ASSERT_FALSE(rig.state().C.empty());
        rig.live = c.first + 200;
        rig.setMinutes("0");
        const int before = rig.segmentRequests();
        rig.form->StartClick();
        EXPECT_EQ(rig.segmentRequests(), before);
        EXPECT_FALSE(fs::exists(rig.part(c.stored + 1)));
        EXPECT_EQ(rig.state().C, "");
        EXPECT_EQ(rig.state().FileNum, c.stored);
        EXPECT_EQ(rig.info(kKeyShowButton), "1");
        EXPECT_EQ(rig.shellFiles().back(), "mkvmerge.exe");
        EXPECT_EQ(rig.form->view().smText, c.minutes);
    }
}

TEST(FixedRun, PartThatCannotBeWrittenEndsTheLegWithAMessage) {
    // Each spoils the folder while segment 3 is served: part 3 or part 4 cannot be written.
    const struct {
        const char* name;
        std::function<void(Rig&)> spoil;
        const char* reason;
        const char* stored;
    } cases[] = {
        {"a file where the parts folder should be",
         [](Rig& rig) {
             fs::remove_all(rig.sb / "EinzelteileMorv");
             writeFile(rig.sb / "EinzelteileMorv", "");
         },
         "Der Ordner fehlt, oder an seiner Stelle liegt eine Datei.", "2"},
        {"an old part that cannot be removed",
         [](Rig& rig) { fs::create_directories(rig.part(4) / "x"); },
         "Die alte Datei \"0004.ts\" lässt sich nicht entfernen.", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.live = rig.first + 30;
        rig.servePlaylist();
        rig.onSegment = [&](int number) {
            if (number == rig.first + 3) c.spoil(rig);
        };
        try {
            rig.form->StartClick();
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("In \"EinzelteileMorv") + systemFacts().pathSeparator +
                          "\" kann kein Teil gespeichert werden. " + c.reason);
        }
        EXPECT_EQ(rig.stats(kKeyDatei), c.stored);
        EXPECT_EQ(rig.state().T, 0);  // no pause that would retry for ever
    }
}

TEST(FixedRun, FailedPlaylistDownloadLeavesNoOldPlaylistToRead) {
    Rig rig;
    writeFile(rig.sb / "LinklistMorv.m3u8", rig.playlist());  // of an earlier run
    EXPECT_THROW(rig.form->StartClick(), std::runtime_error);
    EXPECT_FALSE(fs::exists(rig.sb / "LinklistMorv.m3u8"));
    EXPECT_EQ(rig.segmentRequests(), 0);

    // At a resumption the server may be back after the next pause.
    rig.servePlaylist();
    rig.form->StartClick();
    ASSERT_FALSE(rig.state().C.empty());
    rig.net.content.clear();
    rig.net.content[kProbe] = "ok";
    rig.form->StartClick();
    EXPECT_EQ(rig.state().T, 900);
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{"Die Wiedergabeliste konnte nicht geladen werden."});
}

TEST(FixedRun, OversizedPlaylistIsRefused) {
    Rig rig;
    rig.servePlaylist(rig.playlist() + std::string(5 * 1024 * 1024, 'x') + "\n");
    try {
        rig.form->StartClick();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Die Wiedergabeliste konnte nicht geladen werden");
    }
    EXPECT_TRUE(rig.form->view().memo1Lines.size() < 20);
}

TEST(FixedRun, SameChannelRecordingElsewhereInTheFolderRefusesTheStart) {
    Rig rig;
    rig.live = rig.first + 3;
    rig.servePlaylist();
    writeFile(rig.part(1), "the other program's part");
    rig.lock.heldElsewhere = true;
    rig.form->StartClick();
    EXPECT_EQ(rig.box.shown,
              std::vector<std::string>{"Morv Tessaly nimmt in diesem Ordner schon auf. Ein zweiter "
                                       "Start würde die Teile dieser Aufnahme löschen; er "
                                       "unterbleibt."});
    EXPECT_TRUE(rig.shell.calls.empty());
    EXPECT_TRUE(rig.net.requested.empty());
    EXPECT_EQ(readFile(rig.part(1)), "the other program's part");

    // The refused program writes nothing: "von" stays the other recording's.
    rig.setMinutes("30");
    EXPECT_EQ(rig.stats(kKeyVon), "<none>");
    EXPECT_FALSE(fs::exists(rig.sb / "Stat.ini"));

    // Held while a resume point is pending, given up when the recording completes.
    rig.lock.heldElsewhere = false;
    rig.setMinutes("1");
    rig.form->StartClick();
    EXPECT_TRUE(rig.lock.held);
    rig.live = rig.first + 30;
    rig.form->StartClick();
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_FALSE(rig.lock.held);
}

TEST(FixedRun, FailedJoinIsAnErrorAndANewStartJoinsAgain) {
    Rig rig;
    rig.live = rig.first + 30;
    rig.servePlaylist();
    rig.setMinutes("1");
    writeFile(rig.sb / "AusgabeMorv.ts", "an earlier recording");
    // The disk is full: the joined file stops short.
    rig.shell.onStartAndWait = [&](const std::string& file) {
        rig.runScript(file);
        if (file == "MergeMorv.cmd") fs::resize_file(rig.sb / "AusgabeMorv.ts", 10);
    };
    try {
        rig.form->StartClick();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("zusammengefügt"), std::string::npos);
    }
    EXPECT_EQ(rig.shellFiles().back(), "MergeMorv.cmd");  // no mkvmerge on a truncated file
    EXPECT_EQ(rig.info(kKeyShowButton), "0");
    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
    EXPECT_EQ(rig.state().T, 0);

    // Space freed: the next start joins the same parts, even after a restart.
    rig.shell.onStartAndWait = [&](const std::string& file) { rig.runScript(file); };
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "restarted" : "same program");
        if (restarted) {
            rig.restartUnfinished();
            rig.windowStart = rig.first + 25;  // the recording's segments left the window
            rig.servePlaylist();
        }
        const int before = rig.segmentRequests();
        rig.form->StartClick();
        EXPECT_EQ(rig.segmentRequests(), before);
        EXPECT_EQ(rig.shellFiles().back(), "mkvmerge.exe");
        EXPECT_EQ(rig.info(kKeyShowButton), "1");
        EXPECT_EQ(readFile(rig.sb / "AusgabeMorv.ts").size(),
                  6 * rig.segmentBody(rig.first + 1).size());
    }
}

TEST(FixedRun, TargetOfZeroRecordsOnePart) {
    Rig rig;
    rig.live = rig.first + 9;
    rig.servePlaylist();
    rig.setMinutes("0");
    rig.form->StartClick();
    EXPECT_TRUE(rig.partHolds(1, rig.first + 1));
    EXPECT_FALSE(fs::exists(rig.part(2)));
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
}

TEST(FixedRun, StartDuringTheMergeWaitDoesNothing) {
    Rig rig;
    rig.live = rig.first + 9;
    rig.servePlaylist();
    rig.setMinutes("1");
    std::size_t requestsAtMerge = 0;
    rig.shell.onStartAndWait = [&](const std::string& file) {
        rig.runScript(file);
        if (file != "MergeMorv.cmd") return;
        requestsAtMerge = rig.net.requested.size();
        rig.form->StartClick();
        rig.state().T = 1;
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.net.requested.size(), requestsAtMerge);
    };
    rig.form->StartClick();
    EXPECT_GT(requestsAtMerge, 0u);
    EXPECT_EQ(rig.net.requested.size(), requestsAtMerge);
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
}

TEST(FixedRun, ClosingDuringTheMergeWaitStartsNoMkvmerge) {
    Rig rig;
    rig.live = rig.first + 9;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.shell.onStartAndWait = [&](const std::string&) { rig.pump.closing = true; };
    rig.form->StartClick();
    EXPECT_EQ(rig.shellFiles().back(), "MergeMorv.cmd");
    EXPECT_EQ(rig.info(kKeyShowButton), "0");
    EXPECT_TRUE(rig.partHolds(6, rig.first + 6));
}

TEST(FixedRun, NoConnectionChangesNothing) {
    Rig rig;
    rig.net.content.erase(kProbe);
    rig.servePlaylist();
    rig.form->StartClick();
    EXPECT_EQ(rig.box.shown, std::vector<std::string>{"Keine aktive Internetverbindung!"});
    EXPECT_TRUE(rig.shell.calls.empty());
    EXPECT_FALSE(fs::exists(rig.sb / "Stat.ini"));
    EXPECT_FALSE(fs::exists(rig.sb / "LinklistMorv.m3u8"));
    EXPECT_EQ(rig.net.requested, std::vector<std::string>{kProbe});
}

TEST(FixedRun, ProbeFileRemovedByAnotherRecorderStillCountsAsConnected) {
    Rig rig;
    rig.live = rig.first + 2;
    rig.servePlaylist();
    // A recorder in the same folder removes "Test.txt" right after our download.
    rig.net.afterDownload = [&](const fs::path& target) {
        if (target.filename() == "Test.txt") fs::remove(target);
    };
    rig.form->StartClick();
    EXPECT_TRUE(rig.box.shown.empty());
    EXPECT_TRUE(rig.partHolds(2, rig.first + 2));
}

TEST(FixedRun, NoConnectionOnResumptionPausesAgainAndLogs) {
    Rig rig;
    rig.servePlaylist();
    rig.form->StartClick();
    const std::string resume = rig.state().C;
    ASSERT_FALSE(resume.empty());
    rig.net.content.erase(kProbe);
    rig.state().T = 1;
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.state().C, resume);
    EXPECT_EQ(rig.state().T, 900);
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly (15:0)");
    EXPECT_TRUE(rig.form->view().tthVisible);
    EXPECT_TRUE(rig.box.shown.empty());
    EXPECT_EQ(rig.log.lines, std::vector<std::string>{"Keine aktive Internetverbindung!"});

    // The network is back at the next resumption.
    rig.net.content[kProbe] = "ok";
    rig.live = rig.first + 3;
    rig.state().T = 1;
    rig.form->Timer1Timer();
    EXPECT_TRUE(rig.partHolds(3, rig.first + 3));
}

// A captive portal or a CDN in trouble answers 200 with something else.
TEST(FixedRun, SegmentBodyThatIsNoVideoIsNotAvailableLikeA404) {
    struct Case {
        const char* what;
        std::string body;
    };
    const std::string page = "<html><body>Bitte melden Sie sich an.</body></html>";
    // "G" is 0x47: a text that begins with it passes only the first byte.
    const std::string gText = "GET /login HTTP/1.1 " + std::string(200, 'x');
    for (const Case& c :
         {Case{"HTML page", page}, Case{"empty body", ""}, Case{"text beginning with G", gText},
          Case{"a packet, then a page", test::tsPacket("ok") + page}}) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.live = rig.first + 3;
        rig.servePlaylist();
        rig.net.contentType = "text/html";
        const std::string bad = rig.segmentUrl(rig.first + 2);
        rig.net.content[bad] = c.body;
        rig.form->StartClick();

        EXPECT_TRUE(rig.partHolds(1, rig.first + 1));
        EXPECT_FALSE(fs::exists(rig.part(2)));
        EXPECT_EQ(rig.state().C, bad);
        EXPECT_EQ(rig.state().T, 900);
        EXPECT_EQ(rig.stats(kKeyDatei), "1");
        EXPECT_TRUE(rig.box.shown.empty());
        EXPECT_EQ(rig.log.lines,
                  std::vector<std::string>{"Keine Videodaten: " + bad + " lieferte " +
                                           std::to_string(c.body.size()) +
                                           " Bytes vom Inhaltstyp \"text/html\"; "
                                           "das Segment gilt als noch nicht "
                                           "verfügbar."});

        // The server mends itself: the next leg stores the segment as part 2.
        rig.net.content.erase(bad);
        rig.state().T = 1;
        rig.form->Timer1Timer();
        EXPECT_TRUE(rig.partHolds(2, rig.first + 2));
        EXPECT_TRUE(rig.partHolds(3, rig.first + 3));
    }
}

TEST(FixedRun, ResumePointThatLeftTheWindowGoesOnFromTheOldestListedSegment) {
    Rig rig;
    rig.live = rig.first + 3;
    rig.servePlaylist();
    rig.setMinutes("2");  // twelve parts
    rig.form->StartClick();
    ASSERT_EQ(rig.state().C, rig.segmentUrl(rig.first + 4));

    // A long pause: the server has deleted the resume point and more.
    const int oldest = rig.first + 20;
    rig.first = oldest;
    rig.windowStart = oldest;
    rig.live = oldest + 30;
    rig.servePlaylist();
    rig.form->StartClick();
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(rig.partHolds(n, 100000000 + n)) << n;
    // Not the oldest listed, which the server deletes next: the one after it
    // (the playlist lists two).
    for (int n = 4; n <= 12; ++n) EXPECT_TRUE(rig.partHolds(n, oldest + 1 + n - 4)) << n;
    EXPECT_FALSE(fs::exists(rig.part(13)));
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.log.lines, std::vector<std::string>{
                                 "Lücke in der Aufnahme: Segmente 100000004 bis 100000020 "
                                 "sind nicht mehr auf dem Server; Teil 0004 folgt mit einem der "
                                 "ältesten noch vorhandenen Segmente."});
}

TEST(FixedRun, BrokenPlaylistsEndTheRunWithAnError) {
    {
        SCOPED_TRACE("fewer than seven lines");
        Rig rig;
        rig.servePlaylist(rig.playlist(6));
        EXPECT_THROW(rig.form->StartClick(), std::runtime_error);
        EXPECT_EQ(rig.info(kKeyShowButton), "0");
        EXPECT_EQ(rig.stats(kKeyDatei), "1");
        EXPECT_EQ(rig.state().C, "");
        EXPECT_EQ(rig.state().T, 0);
        EXPECT_FALSE(rig.form->engine().running());
    }
    {
        SCOPED_TRACE("line 7 is no segment URL");
        Rig rig;
        std::string text = rig.playlist();
        text.replace(text.find("http"), 5, "#EXT-X-PROGRAM-DATE-TIME:2024-01-01T00:00:00Z\nhttp");
        rig.servePlaylist(text);
        try {
            rig.form->StartClick();
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("ist kein gültiger Integerwert"),
                      std::string::npos);
        }
    }
    {
        SCOPED_TRACE("no playlist at all");
        Rig rig;
        rig.form->view().res.type("960x540");
        EXPECT_THROW(rig.form->StartClick(), std::runtime_error);
        EXPECT_EQ(rig.state().FileNum, 0);
        EXPECT_EQ(rig.shellFiles(), std::vector<std::string>{"Ordner löschenMorv.cmd"});
        EXPECT_EQ(rig.net.requested, std::vector<std::string>{kProbe});
    }
}

TEST(FixedRun, UnwritableProgressFileGivesTheWriteMessage) {
    Rig rig;
    fs::create_directory(rig.sb / "Stat.ini");  // cannot be replaced by a file
    try {
        rig.form->FormShow({});
        FAIL() << "no error";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(standardErrorText(e.what()),
                  "In " + (rig.sb / "Stat.ini").string() + " kann nicht geschrieben werden.");
    }
}

TEST(FixedRun, ErrorAfterStoredPartsResumesAfterThemOnTheNextStart) {
    // A fresh leg and a resumed one, each ended by an error after it stored parts.
    for (const bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "resumed leg" : "fresh leg");
        Rig rig;
        rig.live = resumed ? rig.first + 2 : rig.first + 30;
        rig.servePlaylist();
        rig.setMinutes("2");  // twelve parts
        if (resumed) {
            rig.form->StartClick();  // pauses after two parts
            rig.live = rig.first + 30;
        }
        // Stat.ini cannot be written from the fifth part on.
        rig.onSegment = [&](int number) {
            if (number != rig.first + 5) return;
            fs::remove(rig.sb / "Stat.ini");
            fs::create_directory(rig.sb / "Stat.ini");
        };
        EXPECT_THROW(rig.form->StartClick(), IniWriteError);
        EXPECT_TRUE(rig.partHolds(5, rig.first + 5));

        // Meanwhile the window has moved on: starting afresh would lose the parts.
        rig.onSegment = nullptr;
        fs::remove_all(rig.sb / "Stat.ini");
        rig.windowStart = rig.first + 20;
        rig.servePlaylist();
        rig.form->StartClick();
        for (int n = 1; n <= 12; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
        EXPECT_FALSE(fs::exists(rig.part(13)));
        EXPECT_EQ(rig.info(kKeyShowButton), "1");
        EXPECT_EQ(rig.state().C, "");
    }
}

// A program ended during a recording, started again on the same folder.
void restart(Rig& rig, const std::string& minutes = "2") {
    rig.form = std::make_unique<MainForm>(rig.profile, rig.settings, rig.ports());
    rig.setMinutes(minutes);
    rig.shell.calls.clear();
}

TEST(Recovery, StartAfterAnEndedProgramGoesOnAfterTheLastStoredPart) {
    Rig rig;
    rig.live = rig.first + 3;
    rig.servePlaylist();
    rig.setMinutes("2");
    rig.form->StartClick();  // parts 1-3, then the program is killed mid-download
    writeFile(rig.sb / "EinzelteileMorv/0004.ts.part-Ab12Cd", "half");
    restart(rig);
    rig.live = rig.first + 30;
    rig.windowStart = rig.first + 2;
    rig.servePlaylist();
    rig.form->StartClick();
    for (int n = 1; n <= 12; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
    EXPECT_FALSE(fs::exists(rig.part(13)));
    EXPECT_FALSE(fs::exists(rig.sb / "EinzelteileMorv/0004.ts.part-Ab12Cd"));
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.shellFiles(),
              (std::vector<std::string>{"Status.exe", "MergeMorv.cmd", "mkvmerge.exe"}));
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{"Die unfertige Aufnahme wird nach Teil 0003 fortgesetzt."});
}

TEST(Recovery, UnfinishedPartsThatCannotGoOnAreSetAsideBeforeClearing) {
    const struct {
        const char* name;
        int windowStart;         // relative to the first segment
        const char* resolution;  // chosen at the new start
        const char* url;         // Stat.ini's URL; nullptr: as stored
        const char* minutes;     // asked for at the new start (the recording's: 2)
        const char* datei;       // at the end of the new start
    } cases[] = {
        {"next segment gone", 20, "960x540 (größere Qualität)", nullptr, "2", "12"},
        {"other resolution", 2, "640x360", nullptr, "2", "1"},
        {"last URL cannot be stepped", 2, "960x540 (größere Qualität)",
         "http://127.0.0.1:8470/morv/live/seg_hd_x00000003_av-p.ts", "2", "12"},
        // Its three parts are not one minute, and not the start of a recording of it.
        {"other target", 2, "960x540 (größere Qualität)", nullptr, "1", "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.live = rig.first + 3;
        rig.servePlaylist();
        rig.setMinutes("2");
        rig.form->StartClick();
        if (c.url != nullptr) rig.ini.writeString(statsSection("Morv"), kKeyUrl, c.url);
        restart(rig, c.minutes);
        rig.live = rig.first + 40;
        rig.windowStart = rig.first + c.windowStart;
        rig.servePlaylist();
        // The other resolution's playlist names other segments.
        std::string other = rig.playlist();
        for (std::size_t at; (at = other.find("seg_hd_")) != std::string::npos;) {
            other.replace(at, 7, "seg_lo_");
        }
        rig.net.content[rig.settings.streamBase + "index_1216_av-p.m3u8?sd=10&rebase=on"] = other;
        rig.form->view().res.type(c.resolution);
        rig.form->StartClick();

        const fs::path aside = rig.sb / "EinzelteileMorv-2026-12-15-2130";
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(readFile(aside / (NumToFileName(n) + ".ts")), rig.segmentBody(rig.first + n));
        }
        EXPECT_EQ(rig.shellFiles().front(), "Ordner löschenMorv.cmd");
        EXPECT_EQ(rig.stats(kKeyDatei), c.datei);
        EXPECT_EQ(rig.log.lines,
                  std::vector<std::string>{"Die Teile der unfertigen Aufnahme liegen jetzt in "
                                           "\"EinzelteileMorv-2026-12-15-2130\"."});
    }
}

TEST(Recovery, CompletedRecordingIsClearedAsBefore) {
    Rig rig;
    rig.live = rig.first + 30;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.form->StartClick();  // complete
    restart(rig);
    rig.form->StartClick();
    EXPECT_EQ(rig.shellFiles().front(), "Ordner löschenMorv.cmd");
    EXPECT_TRUE(rig.log.lines.empty());
    for (const auto& entry : fs::directory_iterator(rig.sb.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("EinzelteileMorv-"));
    }
}

TEST(FixedRun, PauseSecondsSettingOverridesTheProfile) {
    Rig rig;
    rig.settings.pauseSeconds = 3;
    MainForm form(kMorvProfile, rig.settings, rig.ports());
    rig.servePlaylist();
    form.StartClick();
    EXPECT_EQ(form.engine().state().T, 3);
    EXPECT_EQ(rig.form->engine().pauseSeconds(), 900);
}

// ---- countdown ------------------------------------------------------------

TEST(Countdown, TitleAndLabelFollowTheRemainingTime) {
    Rig rig;
    rig.servePlaylist();
    rig.form->StartClick();  // pauses at once with 900
    ASSERT_EQ(rig.state().T, 900);
    const struct {
        int before;
        const char* title;
        bool tth;
    } ticks[] = {{900, "Morv Tessaly (14:59)", true},
                 {846, "Morv Tessaly (14:5)", true},
                 {61, "Morv Tessaly (1:0)", true},
                 {60, "Morv Tessaly (0:59)", true},
                 {2, "Morv Tessaly (0:1)", true}};
    for (const auto& t : ticks) {
        rig.state().T = t.before;
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.form->view().title, t.title);
        EXPECT_EQ(rig.form->view().tthVisible, t.tth);
    }
    // The tick from 1 to 0 resumes; still no segment, so a new pause shows at once.
    const int before = rig.segmentRequests();
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.segmentRequests(), before + 1);
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly (15:0)");
    EXPECT_TRUE(rig.form->view().tthVisible);
}

TEST(Countdown, ResumedRunReachingItsTargetShowsZeroThenThePlainTitle) {
    Rig rig;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.form->StartClick();
    rig.live = rig.first + 10;
    rig.state().T = 1;
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly (0:0)");
    EXPECT_FALSE(rig.form->view().tthVisible);
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly");
    EXPECT_EQ(rig.state().T, -1);
}

TEST(Countdown, RunningOutWithoutResumePointStartsNothing) {
    Rig rig;
    rig.servePlaylist();
    for (int i = 0; i < 3; ++i) {
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.form->view().title, "Morv Tessaly");
        EXPECT_FALSE(rig.form->view().tthVisible);
    }
    rig.state().T = 1;
    rig.form->Timer1Timer();
    EXPECT_TRUE(rig.net.requested.empty());
    EXPECT_TRUE(rig.shell.calls.empty());
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly (0:0)");
}

TEST(Countdown, ErrorOfTheResumedRunLeavesTheTick) {
    Rig rig;
    rig.servePlaylist();
    rig.form->StartClick();
    rig.form->view().res.type("nichts");
    fs::remove(rig.sb / "LinklistMorv.m3u8");
    rig.state().T = 1;
    EXPECT_THROW(rig.form->Timer1Timer(), std::runtime_error);
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly");
    EXPECT_FALSE(rig.form->view().tthVisible);
}

// ---- minutes box, start-up and command line ---------------------------------

TEST(MtlChange, SetsTheTargetOrReportsNoNumber) {
    Rig morv;
    morv.setMinutes("90");
    EXPECT_EQ(morv.state().CalFileNum, 540);
    EXPECT_EQ(morv.stats(kKeyVon), "540");
    morv.form->view().mtl.type("9a");
    EXPECT_THROW(morv.form->MtlChange(), std::runtime_error);
    morv.form->view().mtl.type("");
    EXPECT_THROW(morv.form->MtlChange(), std::runtime_error);
    EXPECT_EQ(morv.state().CalFileNum, 540);
    EXPECT_EQ(morv.stats(kKeyVon), "540");
    EXPECT_TRUE(morv.box.shown.empty());

    Rig yorn(kYornProfile);
    yorn.setMinutes("-2");
    EXPECT_EQ(yorn.state().CalFileNum, -12);
    yorn.setMinutes("abc");
    EXPECT_EQ(yorn.box.shown, std::vector<std::string>{"Keine Zahl!"});
    EXPECT_EQ(yorn.state().CalFileNum, -12);
    EXPECT_EQ(yorn.stats(kKeyVon), "-12");

    Rig quil(kQuilProfile);
    quil.setMinutes("120");
    EXPECT_EQ(quil.state().CalFileNum, 1800);
}

TEST(FormShow, CommandLines) {
    const std::string noRun = "";
    const struct {
        std::vector<std::string> args;
        const char* mtl;
        int target;
        const char* res;
        int resIndex;
        std::vector<std::string> boxes;
        std::string playlist;  // the variant fetched, "" when none
    } cases[] = {
        {{}, "120", 720, "960x540 (größere Qualität)", -1, {}, noRun},
        {{""}, "120", 720, "960x540 (größere Qualität)", -1, {}, noRun},
        {{"45", "3"}, "45", 270, "640x360", 3, {}, "index_1216_av-p.m3u8?sd=10&rebase=on"},
        {{"045", "3"}, "45", 270, "640x360", 3, {}, "index_1216_av-p.m3u8?sd=10&rebase=on"},
        {{"45", "3", "7"}, "45", 270, "640x360", 3, {}, "index_1216_av-p.m3u8?sd=10&rebase=on"},
        {{"45"},
         "45",
         270,
         "960x540 (größere Qualität)",
         -1,
         {"Fehlerhafter Startparameter!"},
         noRun},
        {{"abc", "3"},
         "120",
         720,
         "960x540 (größere Qualität)",
         -1,
         {"Fehlerhafter Startparameter!"},
         noRun},
        {{"45", "-1"},
         "45",
         270,
         "960x540 (größere Qualität)",
         -1,
         {},
         "index_2692_av-p.m3u8?sd=10&rebase=on"},
        {{"45", "9"}, "45", 270, "", -1, {"Fehlerhafter Startparameter!"}, noRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Rig rig;
        rig.servePlaylist();
        rig.form->FormShow(c.args);
        EXPECT_EQ(rig.form->view().mtl.text, c.mtl);
        EXPECT_EQ(rig.state().CalFileNum, c.target);
        EXPECT_EQ(rig.stats(kKeyVon), std::to_string(c.target));
        EXPECT_EQ(rig.form->view().res.text, c.res);
        EXPECT_EQ(rig.form->view().res.index, c.resIndex);
        EXPECT_EQ(rig.box.shown, c.boxes);
        std::string fetched;
        for (const std::string& url : rig.net.requested) {
            if (url.starts_with(rig.settings.streamBase + "index_"))
                fetched = url.substr(rig.settings.streamBase.size());
        }
        EXPECT_EQ(fetched, c.playlist);
    }
}

TEST(FormShow, ResolutionIndexAgainstEachChannelsList) {
    const struct {
        const ChannelProfile* profile;
        const char* index;
        const char* res;
        std::vector<std::string> boxes;
    } cases[] = {
        {&kHeskProfile, "6", "852x480 (größere Qualität)", {}},
        {&kYornProfile, "5", "", {"Fehlerhafter Startparameter!"}},
        {&kQuilProfile, "4", "", {"Fehlerhafter Startparameter!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile->Tag) + " " + c.index);
        Rig rig(*c.profile);
        rig.live = rig.first + 30;
        rig.servePlaylist();
        rig.form->FormShow({"1", c.index});
        EXPECT_EQ(rig.form->view().res.text, c.res);
        EXPECT_EQ(rig.box.shown, c.boxes);
        EXPECT_EQ(fs::exists(rig.part(1)), c.boxes.empty());  // recorded only with a valid index
    }
}

TEST(FormShow, FirstLegPausesAndResumedLegsKeepTheTarget) {
    Rig rig;
    rig.live = rig.first + 3;
    rig.servePlaylist();
    rig.form->FormShow({"1", "5"});
    EXPECT_TRUE(rig.box.shown.empty());
    EXPECT_EQ(rig.state().T, 900);
    rig.live = rig.first + 100;
    rig.state().T = 1;
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.stats(kKeyDatei), "6");
    EXPECT_FALSE(fs::exists(rig.part(7)));
}

TEST(FixedRun, StoredMinutesUseTheLocaleSeparator) {
    Rig rig;
    rig.live = rig.first + 10;
    rig.servePlaylist();
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
    rig.form->StartClick();
    const std::string shown = rig.form->view().smText;
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(rig.state().FileNum, 11);
    EXPECT_EQ(shown, "1,83");
}

// A planned start meets an outage: it waits it out with the pause and only
// gives up, with the one box, once the planned duration has passed.
TEST(FormShow, OutageAtTheStartIsWaitedOutUntilThePlannedDurationHasPassed) {
    const struct {
        const char* what;
        std::function<void(Rig&)> breakServer;
        std::string logged;
        bool boxAtTheEnd;  // else the error leaves the timer's handler
    } cases[] = {
        {"no connection", [](Rig& rig) { rig.net.content.erase(kProbe); },
         "Keine aktive Internetverbindung! Nach der Pause", true},
        {"no playlist", [](Rig& rig) { rig.withdrawPlaylist(); },
         "Die Wiedergabeliste konnte nicht geladen werden. Nach der Pause", false},
        {"no address on line 7", [](Rig& rig) { rig.servePlaylist("#EXTM3U\n<html>\n"); },
         "Zeile 7 der Wiedergabeliste ist keine Segmentadresse. Nach der Pause", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Back after two pauses: the recording is made.
        Rig rig;
        rig.live = rig.first + 3;
        rig.servePlaylist();
        const auto fallback = rig.net.fallback;
        c.breakServer(rig);
        rig.form->FormShow({"1", "5"});
        EXPECT_TRUE(rig.box.shown.empty());
        ASSERT_EQ(rig.log.lines.size(), 1u);
        EXPECT_TRUE(rig.log.lines[0].starts_with(c.logged)) << rig.log.lines[0];
        EXPECT_EQ(rig.state().T, 900);
        rig.state().T = 1;
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.log.lines.size(), 2u);
        rig.net.content[kProbe] = "ok";
        rig.net.fallback = fallback;
        rig.servePlaylist();
        rig.live = rig.first + 100;
        rig.state().T = 1;
        rig.form->Timer1Timer();
        EXPECT_TRUE(rig.box.shown.empty());
        EXPECT_EQ(rig.stats(kKeyDatei), "6");
        EXPECT_EQ(rig.info(kKeyShowButton), "1");

        // Still out when the planned minute has passed: the start ends.
        Rig late;
        c.breakServer(late);
        late.form->FormShow({"1", "5"});
        late.clock.advance(std::chrono::seconds(61));
        late.state().T = 1;
        if (c.boxAtTheEnd) {
            late.form->Timer1Timer();
            EXPECT_EQ(late.box.shown, std::vector<std::string>{"Keine aktive Internetverbindung!"});
        } else {
            EXPECT_THROW(late.form->Timer1Timer(), std::runtime_error);
        }
        EXPECT_LE(late.state().T, 0);
    }
}

// A start by the button keeps its one box at once.
TEST(StartClick, NoConnectionIsShownAtOnce) {
    Rig rig;
    rig.net.content.erase(kProbe);
    rig.form->StartClick();
    EXPECT_EQ(rig.box.shown, std::vector<std::string>{"Keine aktive Internetverbindung!"});
    EXPECT_LE(rig.state().T, 0);
}

// The box keeps its one text; the log line says what went wrong.
TEST(FormShow, BadStartParameterCarriesItsCause) {
    const struct {
        std::vector<std::string> args;
        bool partsFolderIsAFile;
        std::string cause;
    } cases[] = {
        {{"abc", "3"}, false, "'abc' ist kein gültiger Integerwert"},
        {{"1", "5"}, true, "kann kein Teil gespeichert werden. Der Ordner fehlt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Rig rig;
        rig.live = rig.first + 3;
        rig.servePlaylist();
        if (c.partsFolderIsAFile) {
            fs::remove(rig.sb / "EinzelteileMorv");
            writeFile(rig.sb / "EinzelteileMorv", "a file");
            rig.shell.onStartAndWait = nullptr;  // the clear script cannot make the folder
        }
        rig.form->FormShow(c.args);
        EXPECT_EQ(rig.box.shown, std::vector<std::string>{"Fehlerhafter Startparameter!"});
        ASSERT_EQ(rig.box.causes.size(), 1u);
        EXPECT_NE(rig.box.causes[0].find(c.cause), std::string::npos) << rig.box.causes[0];
        EXPECT_TRUE(rig.box.causes[0].ends_with("."));
    }
}

TEST(FormShow, QuilMinusOneRemovesItsInitialSelection) {
    Rig rig(kQuilProfile);
    EXPECT_EQ(rig.form->view().res.index, 3);
    EXPECT_EQ(rig.form->view().res.text, "640x360 (größere Qualität)");
    rig.form->FormShow({"30", "-1"});
    EXPECT_EQ(rig.form->view().res.index, -1);
    EXPECT_EQ(rig.form->view().res.text, "");
    EXPECT_EQ(rig.state().CalFileNum, 450);
    EXPECT_EQ(rig.box.shown, std::vector<std::string>{"Fehlerhafter Startparameter!"});
}

TEST(PiClick, AsksForThePlanner) {
    Rig rig;
    int shown = 0;
    rig.form->onShowPlanner = [&] { ++shown; };
    rig.form->PiClick();
    EXPECT_EQ(shown, 1);
}

// ---- counter-suffix stepping ---------------------------------------------------

class QuilRig : public Rig {
public:
    QuilRig() : Rig(kQuilProfile) {
        first = 100000;
        live = 100000;
        windowStart = 100000;
    }
};

TEST(QuilRun, FreshLegStoresLine7SegmentAndFourMoreThenPauses) {
    QuilRig rig;
    rig.live = rig.first + 100;
    rig.servePlaylist();
    rig.setMinutes("120");
    rig.form->StartClick();
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n - 1)) << n;
    EXPECT_FALSE(fs::exists(rig.part(6)));
    EXPECT_EQ(rig.segmentRequests(), 5);
    EXPECT_EQ(rig.stats(kKeyUrl), rig.segmentUrl(rig.first + 4));
    EXPECT_EQ(rig.stats(kKeyDateiname),
              std::string("EinzelteileQuil") + systemFacts().pathSeparator + "0005.ts");
    EXPECT_FALSE(rig.state().C.empty());
    EXPECT_EQ(rig.state().T, 15);
    EXPECT_TRUE(rig.form->view().tthVisible);
    EXPECT_EQ(rig.form->view().smText, "0.33");

    // The playlist moved on but still holds the last stored segment: go on after it.
    rig.windowStart = rig.first + 2;
    rig.servePlaylist();
    rig.form->StartClick();
    for (int n = 1; n <= 10; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n - 1)) << n;

    // The last stored segment left the playlist: go on from line 7.
    rig.windowStart = rig.first + 40;
    rig.servePlaylist();
    rig.form->StartClick();
    EXPECT_TRUE(rig.partHolds(10, rig.first + 9));
    // Not the oldest listed, which the server deletes next: the one after it.
    EXPECT_TRUE(rig.partHolds(11, rig.first + 41));
    EXPECT_TRUE(rig.partHolds(15, rig.first + 45));
    EXPECT_EQ(rig.state().FileNum, 15);
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{"Lücke in der Aufnahme: Segmente 100010 bis 100040 sind "
                                       "nicht mehr auf dem Server; Teil 0011 folgt mit einem der "
                                       "ältesten noch vorhandenen Segmente."});
}

TEST(QuilRun, MissingSegmentPausesAndIsStoredOnResumption) {
    QuilRig rig;
    rig.live = rig.first + 2;
    rig.servePlaylist();
    rig.form->StartClick();
    EXPECT_EQ(rig.state().FileNum, 4);
    EXPECT_FALSE(fs::exists(rig.part(4)));
    EXPECT_EQ(rig.form->view().smText, "0.27");
    EXPECT_EQ(rig.stats(kKeyDatei), "3");

    rig.live = rig.first + 20;
    rig.form->StartClick();
    for (int n = 1; n <= 8; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n - 1)) << n;
    EXPECT_FALSE(fs::exists(rig.part(9)));
}

TEST(QuilRun, TargetOnTheFifthPartCompletesWithoutPause) {
    QuilRig rig;
    rig.live = rig.first + 100;
    rig.servePlaylist();
    rig.state().CalFileNum = 5;
    rig.form->StartClick();
    EXPECT_EQ(rig.state().T, 0);
    EXPECT_EQ(rig.state().C, "");
    EXPECT_FALSE(rig.form->view().tthVisible);
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.shell.calls.back().file, "mkvmerge.exe");
    EXPECT_EQ(rig.shell.calls.back().params, mkvmergeParameters(kQuilProfile));
    EXPECT_EQ(rig.shell.calls[rig.shell.calls.size() - 2].file, "MergeQuil.cmd");

    // The next recording is a fresh one with a full leg.
    rig.state().CalFileNum = 1800;
    rig.form->StartClick();
    EXPECT_EQ(rig.state().FileNum, 5);
    EXPECT_EQ(rig.shell.calls[rig.shell.calls.size() - 2].file, "Ordner löschenQuil.cmd");
}

TEST(QuilRun, StartAfterAnEndedProgramGoesOnAfterTheLastStoredSegment) {
    QuilRig rig;
    rig.live = rig.first + 100;
    rig.servePlaylist();
    rig.setMinutes("2");
    rig.form->StartClick();  // parts 1-5, then the program is killed
    restart(rig);
    rig.windowStart = rig.first + 3;
    rig.servePlaylist();
    rig.form->StartClick();
    for (int n = 1; n <= 10; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n - 1)) << n;
    EXPECT_EQ(rig.shellFiles(), std::vector<std::string>{"Status.exe"});  // no clearing

    restart(rig);
    rig.windowStart = rig.first + 50;
    rig.servePlaylist();
    rig.form->StartClick();
    EXPECT_TRUE(fs::exists(rig.sb / "EinzelteileQuil-2026-12-15-2130" / "0010.ts"));
    EXPECT_TRUE(rig.partHolds(1, rig.first + 50));
}

TEST(QuilRun, SegmentBaseFollowsTheChosenResolution) {
    QuilRig rig;
    rig.live = rig.first + 100;
    rig.segmentBase = "http://127.0.0.1:8470/quil/live/vesto_150Num";
    rig.servePlaylist();
    rig.form->view().res.select(0);
    rig.form->StartClick();
    EXPECT_EQ(rig.stats(kKeyUrl), "http://127.0.0.1:8470/quil/live/vesto_150Num" +
                                      std::to_string(rig.first + 4) + ".ts");
}

TEST(QuilRun, StartNumberThatIsNoNumberWritesNothing) {
    QuilRig rig;
    std::string text = rig.playlist();
    text.replace(text.find("http"), 0, "\n");  // line 7 becomes empty
    rig.servePlaylist(text);
    EXPECT_THROW(rig.form->StartClick(), std::runtime_error);
    EXPECT_FALSE(fs::exists(rig.sb / "Stat.ini"));
    EXPECT_EQ(rig.state().FileNum, 0);
    EXPECT_EQ(rig.state().T, 0);
}

// ---- fetch-ahead -------------------------------------------------------

struct FetchAheadCase {
    const char* what;
    const ChannelProfile* profile;
    int target;  // parts
    // Sets the server up for leg `leg` (0, 1, ...); false: no further leg.
    std::function<bool(Rig& rig, int leg)> beforeLeg;
};

// What a recording shows the world: each part as it gets its name, with
// Stat.ini at that moment; after each leg the run state, the parts folder and
// Stat.ini.
std::vector<std::string> traceLegs(const FetchAheadCase& c, int parallel,
                                   std::size_t& mostInFlight) {
    Rig rig(*c.profile, parallel);
    if (c.profile->SegmentStepping == Stepping::CounterSuffix) {
        rig.first = rig.live = rig.windowStart = 100000;
    }
    rig.state().CalFileNum = c.target;
    const fs::path parts = (rig.sb / PartsFolder(*c.profile)).parent_path();
    std::vector<std::string> trace;
    rig.net.afterDownload = [&](const fs::path& target) {
        if (target.parent_path() == parts) {
            trace.push_back("named " + target.filename().string() + "\n" +
                            readFile(rig.sb / "Stat.ini"));
        }
    };
    for (int leg = 0; leg < 10 && c.beforeLeg(rig, leg); ++leg) {
        rig.servePlaylist();
        rig.form->StartClick();
        const RunState& s = rig.state();
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(parts)) {
            files.insert(entry.path().filename().string());
        }
        std::string names;
        for (const std::string& name : files) names += name + " ";
        trace.push_back("leg " + std::to_string(leg) + " C=" + s.C + " D=" + s.D +
                        " FileNum=" + std::to_string(s.FileNum) + " T=" + std::to_string(s.T) +
                        " CurrNum=" + std::to_string(s.CurrNum) + " folder=" + names + "\n" +
                        readFile(rig.sb / "Stat.ini"));
    }
    EXPECT_EQ(rig.state().FileNum, c.target);
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.net.parallel, parallel);
    mostInFlight = rig.net.mostQueued;
    return trace;
}

// With several segments in flight the parts, their names, the order they get
// them in, Stat.ini and the pauses are exactly those of one download at a time.
TEST(FetchAhead, RecordsExactlyAsOneDownloadAtATime) {
    const FetchAheadCase cases[] = {
        {"live edge inside the segments in flight, pauses and resumptions", &kMorvProfile, 12,
         [](Rig& rig, int leg) {
             const int live[] = {3, 8, 30};
             if (leg >= 3) return false;
             rig.live = rig.first + live[leg];
             if (leg == 1) rig.windowStart = rig.first + 5;
             return true;
         }},
        {"a failure in the middle of the segments in flight", &kMorvProfile, 12,
         [](Rig& rig, int leg) {
             rig.live = rig.first + 30;
             if (leg == 0) rig.failOnce.insert(rig.first + 5);
             return leg < 2;
         }},
        {"legs of five with the live edge inside one", &kQuilProfile, 12,
         [](Rig& rig, int leg) {
             const int live[] = {7, 7, 30};
             if (leg >= 3) return false;
             rig.live = rig.first + live[leg];
             return true;
         }},
    };
    for (const FetchAheadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t most = 0;
        const std::vector<std::string> serial = traceLegs(c, 1, most);
        EXPECT_EQ(most, 1u);
        for (int parallel : {4, 16}) {
            SCOPED_TRACE(parallel);
            EXPECT_EQ(traceLegs(c, parallel, most), serial);
            EXPECT_GT(most, 1u) << "segments were fetched ahead";
            EXPECT_LE(most, static_cast<std::size_t>(parallel));
        }
    }
}

}  // namespace
}  // namespace tessaly
