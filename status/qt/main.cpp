#include <filesystem>

#include <QApplication>

#include "common/logged_message_box.h"
#include "common/message_log.h"
#include "common/recording_folder.h"
#include "platform/shared/system_ports.h"
#include "ports/system_facts.h"
#include "status/qt/status_window.h"
#include "ui/qt/qt_ports.h"

int main(int argc, char* argv[]) {
    tessaly::ui::chooseQtPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Status"));
    tessaly::ui::setProgramIcon("Status");

    tessaly::ui::QtEventPump pump;
    tessaly::SystemPorts system(pump);
    tessaly::ui::QtTicker ticker;
    tessaly::ui::QtMessageBox box;
    tessaly::FileMessageLog log(system.installFolder(), "Status", system.clock(),
                                tessaly::ui::showUnlogged);
    tessaly::LoggedMessageBox messages(box, log);
    // A recorder starts the monitor in the folder it records into.
    tessaly::RecordingFolder folder(std::filesystem::current_path(), system.shell());
    tessaly::ui::StatusWindow window(system.installFolder(), tessaly::systemFacts(),
                                     {system.processes(), folder}, ticker, messages);
    window.show();
    return QApplication::exec();
}
