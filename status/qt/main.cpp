#include <filesystem>

#include <QApplication>

#include "platform/shared/system_ports.h"
#include "ports/recording_folder.h"
#include "status/qt/status_window.h"
#include "status/status_form.h"
#include "ui/qt/qt_ports.h"

int main(int argc, char* argv[]) {
    tessaly::ui::chooseQtPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Status"));
    tessaly::ui::setProgramIcon("Status");

    tessaly::ui::QtEventPump pump;
    tessaly::SystemPorts system(pump);
    tessaly::ui::QtTicker ticker;
    // A recorder starts the monitor in the folder it records into.
    tessaly::RecordingFolder folder(std::filesystem::current_path(), system.shell());
    tessaly::StatusForm form(system.processes(), folder, system.installFolder());
    tessaly::ui::StatusWindow window(form, ticker);
    window.show();
    return QApplication::exec();
}
