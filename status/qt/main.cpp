#include <filesystem>

#include <QApplication>

#include "platform/posix/posix_shell.h"
#include "platform/posix/proc_process_list.h"
#include "platform/shared/system_clock.h"
#include "ports/install_dir.h"
#include "ports/recording_folder.h"
#include "status/qt/status_window.h"
#include "status/status_form.h"
#include "ui/qt/qt_ports.h"

int main(int argc, char* argv[]) {
    tessaly::ui::chooseQtPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Status"));
    tessaly::ui::setProgramIcon("Status");

    tessaly::SystemClock clock;
    tessaly::ProcProcessList processes(clock);
    tessaly::ui::QtEventPump pump;
    tessaly::ui::QtTicker ticker;
    tessaly::PosixShell shell(pump, clock);
    // A recorder starts the monitor in the folder it records into.
    tessaly::RecordingFolder folder(std::filesystem::current_path(), shell);
    tessaly::StatusForm form(processes, folder, tessaly::installDir());
    tessaly::ui::StatusWindow window(form, ticker);
    window.show();
    return QApplication::exec();
}
