#include <QApplication>
#include <QFont>

#include "app/WindowRegistry.h"
#include "platform/Platform.h"
#include "toolkit/ProgramIcon.h"
#include "toolkit/Style.h"

int main(int argc, char** argv) {
    // A Wayland client can neither place itself nor stay on top: go through XWayland where
    // there is one, unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornell"));
    QApplication::setWindowIcon(programIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(style::sans(8.25));

    const std::unique_ptr<System> system = platform::makeSystem();
    const std::unique_ptr<Dialogs> dialogs = platform::makeDialogs();
    WindowRegistry registry(*system, *dialogs);
    registry.startUp();
    return QApplication::exec();
}
