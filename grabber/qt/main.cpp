#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "common/settings.h"
#include "grabber/channel_addresses.h"
#include "grabber/qt/main_window.h"
#include "grabber/qt/plan_window.h"
#include "platform/shared/system_ports.h"
#include "ui/grabber_ports.h"
#include "ui/qt/qt_ports.h"
#include TESSALY_PROFILE_HEADER

int main(int argc, char** argv) {
    using namespace tessaly;
    const ChannelProfile& profile = TESSALY_PROFILE;

    ui::chooseQtPlatform();
    QApplication app(argc, argv);
    // The application name captions the message boxes. A display name would
    // also be appended to every window title the window manager shows.
    QApplication::setApplicationName(
        QString::fromUtf8(profile.Title.data(), static_cast<qsizetype>(profile.Title.size())));
    ui::setProgramIcon(profile.Tag);

    ui::QtEventPump pump;
    SystemPorts system(pump);
    ui::QtTicker ticker;
    ui::QtMessageBox box;
    const auto ports = makeGrabberPorts(system, profile, box, ui::showUnlogged);

    ui::MainWindow window(
        profile, loadStreamSettings(system.installFolder(), profile.Tag, builtInAddresses(profile)),
        ports->recording(), ticker);
    ui::PlanWindow plan(profile, system.installFolderText(), ports->planning());
    // Closing the main window ends the program, the planner with it.
    plan.setAttribute(Qt::WA_QuitOnClose, false);
    window.setPlanner(&plan);

    // The arguments by position; QApplication has taken out its own options.
    std::vector<std::string> args;
    for (int i = 1; i < argc && i <= 2; ++i) args.emplace_back(argv[i]);
    window.formShow(args);
    window.show();
    // Without a display nobody can start or close anything: the program ends
    // once its recording has nothing left to do and mkvmerge's end is seen;
    // with status 0 only when the Matroska file was made.
    QTimer settledCheck;
    if (!ui::hasDisplay()) {
        QObject::connect(&settledCheck, &QTimer::timeout, [&window] {
            const RecordingEngine& engine = window.form().engine();
            if (engine.settled()) QApplication::exit(engine.finished() ? 0 : 1);
        });
        settledCheck.start(1000);
    }
    return QApplication::exec();
}
