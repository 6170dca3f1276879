#include <QApplication>

#include "platform/linux/posix_shell.h"
#include "platform/linux/proc_process_list.h"
#include "ports/install_dir.h"
#include "status/qt/status_window.h"
#include "status/status_form.h"
#include "ui/qt/qt_ports.h"

int main(int argc, char* argv[]) {
    tessaly::ui::chooseQtPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Status"));

    tessaly::ProcProcessList processes;
    tessaly::ui::QtEventPump pump;
    tessaly::PosixShell shell(pump);
    tessaly::StatusForm form(processes, shell, tessaly::installDir());
    tessaly::ui::StatusWindow window(form);
    window.show();
    return QApplication::exec();
}
