#include "platform/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "platform/WindowHints.h"

namespace {

// Marks a message box for the window manager as it is shown, before it is mapped.
class MarkOnShow final : public QObject {
public:
    MarkOnShow(QWidget& box, windowhints::Kind kind) : QObject(&box), kind_(kind) {
        box.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            windowhints::mark(*static_cast<QWidget*>(watched), kind_);
        return QObject::eventFilter(watched, event);
    }

private:
    windowhints::Kind kind_;
};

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
        // A question is answered with its buttons only: no close box that would mean "No".
        new MarkOnShow(box, windowhints::Kind::WithoutControlMenu);
        return execAndRestoreFocus(box) == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
    }
    box.setIcon(style == MsgStyle::Information ? QMessageBox::Information : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    // Closing a notice is the same as its one answer.
    new MarkOnShow(box, windowhints::Kind::WithCloseBox);
    execAndRestoreFocus(box);
    return MsgResult::Ok;
}
