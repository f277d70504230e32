#include "platform/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

// The window that was active gets the focus back when the box goes, as with a window manager;
// without one nothing else would give it back.
int execAndRestoreFocus(QMessageBox& box) {
    const QPointer<QWidget> before = QApplication::activeWindow();
    const int result = box.exec();
    if (before && before->isVisible()) before->activateWindow();
    return result;
}

}  // namespace

int QtDialogs::MsgBox(const QString& text, int style, const QString& title) {
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowTitle(title.isEmpty() ? kProgramTitle : title);
    box.setWindowModality(Qt::ApplicationModal);

    if (style == MsgStyle::YesNoStopDefaultNo) {
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return execAndRestoreFocus(box) == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
    }
    box.setIcon(style == MsgStyle::Information ? QMessageBox::Information : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    execAndRestoreFocus(box);
    return MsgResult::Ok;
}
