#include <QApplication>
#include <QFont>

#include "app/WindowRegistry.h"
#include "platform/QtDialogs.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/toolkit/ProgramIcon.h"

int main(int argc, char** argv) {
    // A Wayland client can neither place itself nor stay on top: go through XWayland where
    // there is one, unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornell"));
    QApplication::setWindowIcon(programIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    QApplication::setFont(font);

    LinuxSystem system;
    QtDialogs dialogs;
    WindowRegistry registry(system, dialogs);
    registry.startUp();
    return QApplication::exec();
}
