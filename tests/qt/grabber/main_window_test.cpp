/*
 * Drives the recorder's Qt main window through its widgets and checks the form, engine state, ini
 * values and message boxes behind them. The simpler tests use the window that the rig builds on
 * its fakes, where time passes only when the test advances the clock. The closing tests build a
 * second window on Qt's real event pump, since they need a close event to arrive while a recording
 * step is still busy. Two of them run inside QApplication::exec(), and the third calls the form
 * directly and ends mkvmerge by hand.
 */
#include "grabber/qt/main_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <stdlib.h>

#include "channels/all_channels.h"
#include "grabber/layouts.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_layout.h"
#include "tests/support/recording_rig.h"
#include "tests/support/whole_text.h"
#include "ui/qt/qt_ports.h"

namespace tessaly::ui {
namespace {

// The window is created in the constructor body, after the base has set up the settings, ports and
// clock it is given. As a member of the derived struct it is also destroyed before them.
struct WindowRig : test::ChannelRig {
    explicit WindowRig(const ChannelProfile& profile) : ChannelRig(profile) {
        window = std::make_unique<MainWindow>(profile, settings, ports(), clock);
    }
    template <typename W>
    W* child(const char* name) const {
        // findChild matches both type and object name and gives null when either differs, so the
        // names used in the tests must be the widgets' object names.
        return window->findChild<W*>(QString::fromLatin1(name));
    }

    std::unique_ptr<MainWindow> window;
};

TEST(MainWindow, BuiltFromItsLayout) {
    for (const ChannelProfile* profile : kAllProfiles) {
        SCOPED_TRACE(std::string(profile->Tag));
        WindowRig rig(*profile);
        const MainLayout layout = mainLayout(*profile);
        test::expectBuiltFrom(*rig.window, layout);
        // isHidden() reports an explicit hide. isVisible() would be false for every child here,
        // because the window itself is not shown.
        EXPECT_TRUE(rig.child<QLabel>("TTH")->isHidden());
        const auto* memo = rig.child<QPlainTextEdit>("Memo1");
        EXPECT_EQ(memo->lineWrapMode(),
                  layout.memoWraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        QStringList instructions;
        for (std::string_view line : layout.instructions) instructions << ui::qs(line);
        EXPECT_EQ(memo->toPlainText(), instructions.join(QLatin1Char('\n')));
        // Laid out for Tahoma (fonts-wine): every caption keeps its last word.
        EXPECT_EQ(QFontInfo(rig.window->font()).family(), "Tahoma");
        const auto* caption = rig.child<QLabel>("TTH");
        // The height the caption needs when wrapped at its laid-out width must fit into its
        // laid-out height, or its last line would be cut off.
        EXPECT_LE(caption->heightForWidth(caption->width()), caption->height());
        auto* res = rig.child<QComboBox>("Res");
        for (int i = 0; i < res->count(); ++i) {
            // Each entry is put into the edit field in turn, because the check measures the text
            // shown in the line edit and not the drop-down list.
            res->setEditText(res->itemText(i));
            EXPECT_TRUE(test::showsWholeText(*res->lineEdit())) << res->itemText(i).toStdString();
        }
    }
}

TEST(MainWindow, MorvControls) {
    WindowRig rig(kMorvProfile);
    const auto* mtl = rig.child<QComboBox>("Mtl");
    EXPECT_TRUE(mtl->isEditable());
    EXPECT_EQ(mtl->currentText(), "120");
    EXPECT_EQ(mtl->count(), 8);
    EXPECT_EQ(mtl->itemText(0), "15");
    EXPECT_EQ(mtl->itemText(7), "120");
    EXPECT_NE(mtl->completer(), nullptr);

    const auto* res = rig.child<QComboBox>("Res");
    EXPECT_TRUE(res->isEditable());
    EXPECT_EQ(res->count(), 6);
    EXPECT_EQ(res->itemText(5), "960x540 (größere Qualität)");
    // The field shows the same text as item 5 although no item is selected. Code that reads the
    // index alone would therefore see no resolution; compare Quil below, where index 3 is
    // selected.
    EXPECT_EQ(res->currentIndex(), -1);
    EXPECT_EQ(res->currentText(), "960x540 (größere Qualität)");

    const auto* memo = rig.child<QPlainTextEdit>("Memo1");
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // The Tab key follows the layout table's order.
    QList<const QWidget*> order;
    const MainLayout layout = mainLayout(kMorvProfile);
    for (const ControlLayout* control : layout.tabOrder()) {
        order << rig.child<QWidget>(std::string(control->name).c_str());
    }
    QList<const QWidget*> chain;
    // Walks Qt's focus chain from the first control and notes each named control when first
    // reached. A widget inside a control, such as a combo box's line edit, counts as that control.
    // The chain is a ring, so the limit of 50 steps ends the walk when a control is missing from
    // it.
    const QWidget* at = order[0];
    for (int i = 0; i < 50 && chain.size() < order.size(); ++i, at = at->nextInFocusChain()) {
        for (const QWidget* named : order) {
            if ((at == named || named->isAncestorOf(at)) && !chain.contains(named)) chain << named;
        }
    }
    EXPECT_EQ(chain, order);
}

TEST(MainWindow, QuilDifferences) {
    WindowRig quil(kQuilProfile);
    const auto* res = quil.child<QComboBox>("Res");
    EXPECT_EQ(res->currentIndex(), 3);
    EXPECT_EQ(res->currentText(), "640x360 (größere Qualität)");
    EXPECT_EQ(quil.child<QComboBox>("Mtl")->completer(), nullptr);

    WindowRig yorn(kYornProfile);
    EXPECT_EQ(yorn.child<QComboBox>("Res")->currentText(), "960x540");
}

TEST(MainWindow, TypedMinutesSetTheTarget) {
    WindowRig rig(kMorvProfile);
    auto* mtl = rig.child<QComboBox>("Mtl");
    mtl->setEditText(QStringLiteral("90"));
    // One minute is six parts, so 90 minutes give 90 * 6 = 540. Typing alone must update both the
    // engine and the ini file.
    EXPECT_EQ(rig.window->form().engine().state().CalFileNum, 540);
    EXPECT_EQ(rig.ini.readString("StatsMorv", "von", ""), "540");
    // Item 0 is "15", and 15 * 6 = 90 parts: choosing an entry has to take effect just as typing
    // does.
    mtl->setCurrentIndex(0);
    EXPECT_EQ(rig.window->form().engine().state().CalFileNum, 90);

    auto* res = rig.child<QComboBox>("Res");
    res->setCurrentIndex(2);
    EXPECT_EQ(rig.window->form().view().res.text, "512x288");
    EXPECT_EQ(rig.window->form().view().res.index, 2);
    res->setEditText(QStringLiteral("640x360"));
    EXPECT_EQ(rig.window->form().view().res.text, "640x360");
}

TEST(MainWindow, TickUpdatesTitleAndLabel) {
    WindowRig rig(kMorvProfile);
    rig.servePlaylist();
    rig.window->form().StartClick();  // no segment after line 7: a pause of 900 s
    // Stops one millisecond short of the first tick to show that the title does not change early.
    // The next millisecond completes the interval, and the pause of 900 s, or 15:00, then reads
    // 14:59.
    rig.clock.advance(MainForm::kTimer1Interval - std::chrono::milliseconds(1));
    EXPECT_EQ(rig.window->windowTitle(), "Morv Tessaly");
    rig.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.window->windowTitle(), "Morv Tessaly (14:59)");
    EXPECT_FALSE(rig.child<QLabel>("TTH")->isHidden());
}

// A Morv window over Qt's own event pump, whose server has every segment
// asked for (line 7 of the playlist names one), with its scripts' folder.
std::unique_ptr<MainWindow> windowOnQtPump(WindowRig& rig, QtEventPump& pump) {
    rig.settings.streamBase = "http://127.0.0.1:8470/morv/";
    // A second window beside rig.window, which already exists with the rig's own pump. This one
    // keeps using the rig and the pump, so callers declare both before it and they outlive it.
    auto window = std::make_unique<MainWindow>(
        kMorvProfile, rig.settings,
        RecordingPorts{rig.net, rig.processes, pump, rig.box, rig.log, rig.ini, rig.folder,
                       rig.lock, rig.clock, rig.disk, rig.facts},
        rig.clock);
    window->show();
    rig.net.content[rig.settings.probeUrl] = "ok";
    // Any address without ".m3u8" is answered with a transport stream packet, and any playlist
    // request with the same one-segment playlist. The catch-up thus never runs out of parts.
    rig.net.fallback = [](const std::string& url) {
        if (url.find(".m3u8") == std::string::npos) {
            return std::optional<std::string>(test::tsPacket("segment"));
        }
        return std::optional<std::string>(
            "#EXTM3U\n\n\n\n\n\nhttp://127.0.0.1:8470/morv/"
            "seg_hd_100000000_av-p.ts?sd=10&rebase=on\n");
    };
    test::writeFile(rig.sb / "Ordner löschenMorv.cmd", "");
    std::filesystem::create_directory(rig.sb / "EinzelteileMorv");
    return window;
}

// With Qt's own event pump, closing the window while the merge script runs
// ends the wait, and the unfinished join is not converted.
TEST(MainWindow, ClosingDuringTheMergeWaitEndsItWithoutMkvmerge) {
    WindowRig rig(kMorvProfile);
    QtEventPump pump;
    auto window = windowOnQtPump(rig, pump);
    test::writeFile(rig.sb / "MergeMorv.cmd", "");
    window->findChild<QComboBox*>("Mtl")->setEditText(QStringLiteral("0"));  // one part

    // A merge script that runs until the program closes, as the real shell waits.
    int polls = 0;
    // Runs in the middle of the click handler, in place of the script. Other scripts return at
    // once.
    rig.shell.onStartAndWait = [&](const std::string& file) {
        if (file != "MergeMorv.cmd") return;
        // Only queued here; the close is delivered by processMessages() in the loop below. The
        // limit on polls keeps a close that never arrives from hanging the test.
        QTimer::singleShot(0, window.get(), &QWidget::close);
        while (!pump.terminated() && ++polls < 1000) pump.processMessages();
    };
    // Inside the application's own loop, as in the program; the close quits it.
    QTimer::singleShot(0, window.get(), [&] {
        QTest::mouseClick(window->findChild<QPushButton*>("Start"), Qt::LeftButton);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    // Tells the two ways out of the loop apart: giving up leaves polls at exactly 1000.
    EXPECT_LT(polls, 1000);
    EXPECT_TRUE(pump.terminated());
    // The merge script being the last call proves that nothing was started after it.
    EXPECT_EQ(rig.shell.calls.back().file, "MergeMorv.cmd");
    EXPECT_EQ(rig.ini.readString("InfoMorv", "ShowButton", ""), "0");
}

// With Qt's own event pump, closing the window during a catch-up ends it
// after the part being stored: no message, no join, the parts kept.
TEST(MainWindow, ClosingDuringACatchUpEndsItAtOnce) {
    WindowRig rig(kMorvProfile);
    QtEventPump pump;
    auto window = windowOnQtPump(rig, pump);
    window->findChild<QComboBox*>("Mtl")->setEditText(QStringLiteral("1"));  // six parts

    int parts = 0;
    // Called after every download, so targets other than parts are passed over and do not count.
    rig.net.afterDownload = [&](const std::filesystem::path& target) {
        if (target.extension() != ".ts") return;
        // The close is queued while part 2 is being stored and takes effect once the pump next
        // serves events. Part 2 is therefore kept and part 3 of the six is never fetched.
        if (++parts == 2) QTimer::singleShot(0, window.get(), &QWidget::close);
        rig.clock.advance(std::chrono::seconds(1));  // time for the window to be served
    };
    QTimer::singleShot(0, window.get(), [&] {
        QTest::mouseClick(window->findChild<QPushButton*>("Start"), Qt::LeftButton);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(pump.terminated());
    EXPECT_EQ(parts, 2);
    EXPECT_TRUE(std::filesystem::exists(rig.sb / "EinzelteileMorv" / "0002.ts"));
    EXPECT_TRUE(rig.box.shown.empty());
    for (const auto& call : rig.shell.calls) EXPECT_NE(call.file, "MergeMorv.cmd");
}

// A close while mkvmerge makes the recording's file is put off, the memo
// saying so; once mkvmerge has ended the window closes by itself, the
// recording flagged finished when mkvmerge made its file, and a failure shown first.
TEST(MainWindow, ClosingWhileMkvmergeRunsWaitsForIt) {
    // Status 0 sets the finished flag and shows no box; status 2 leaves the flag at "0" and shows
    // one.
    const struct {
        int status;
        const char* showButton;
        bool errorShown;
    } cases[] = {{0, "1", false}, {2, "0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        WindowRig rig(kMorvProfile);
        QtEventPump pump;
        auto window = windowOnQtPump(rig, pump);
        test::writeFile(rig.sb / "MergeMorv.cmd", "");
        // Without a preset end, mkvmerge counts as running until the test sets a status below.
        // StartClick() returns meanwhile, which lets the test try to close the window.
        rig.mkvmergeEnds = std::nullopt;
        window->findChild<QComboBox*>("Mtl")->setEditText(QStringLiteral("0"));  // one part
        window->form().StartClick();
        ASSERT_EQ(rig.shell.watched.size(), 1U);

        // close() returns false when the window refuses the close event.
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->findChild<QPlainTextEdit*>("Memo1")->toPlainText().startsWith(
            QString::fromUtf8("mkvmerge erstellt noch \"AusgabeMorv.mkv\". Das Fenster schließt "
                              "sich, sobald die Datei fertig ist.")));

        // The file has to exist before the status is set, as the recording only counts as finished
        // when mkvmerge made it.
        if (c.status == 0) test::writeFile(rig.sb / "AusgabeMorv.mkv", "MKV");
        rig.shell.watched[0].set_value(c.status);
        // One timer interval is enough for the form to notice the end and carry out the close that
        // was put off.
        rig.clock.advance(MainForm::kTimer1Interval);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(rig.ini.readString("InfoMorv", "ShowButton", ""), c.showButton);
        EXPECT_EQ(rig.box.shown.size(), c.errorShown ? 1U : 0U);
    }
}

TEST(MainWindow, PlannerIsShownOnPi) {
    WindowRig rig(kMorvProfile);
    // Stays hidden until something shows it, so the click on "Pi" must be what makes it visible.
    QWidget planner;
    rig.window->setPlanner(&planner);
    QTest::mouseClick(rig.child<QPushButton>("Pi"), Qt::LeftButton);
    EXPECT_TRUE(planner.isVisible());
}

TEST(MainWindow, ShownCenteredOnTheScreen) {
    WindowRig rig(kMorvProfile);
    rig.window->show();
    const QRect screen = rig.window->screen()->availableGeometry();
    // Two pixels of tolerance, since the centre of a rectangle with an even side is rounded to a
    // whole pixel.
    EXPECT_LE(std::abs(rig.window->geometry().center().x() - screen.center().x()), 2);
    EXPECT_LE(std::abs(rig.window->geometry().center().y() - screen.center().y()), 2);
}

}  // namespace
}  // namespace tessaly::ui
