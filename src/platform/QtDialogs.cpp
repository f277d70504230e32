#include "platform/QtDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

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

// Besides its title a frame's title bar holds the window icon, up to three boxes (minimise,
// maximise, close), edges and padding: five times 24 px, more than openbox's 110 px.
constexpr int kTitleBarAllowance = 5 * 24;

// Widens the box so that the window manager need not cut its title. The manager's title font
// cannot be asked for, so this measures with the application's title-bar font, bold as most
// frames draw it, with a quarter more for a frame font that runs larger.
void fitTitle(QMessageBox& box) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int text = QFontMetrics(font).horizontalAdvance(box.windowTitle());
    int width = text + text / 4 + kTitleBarAllowance;
    // A title that long is better cut than a box that spans the screen.
    if (const QScreen* screen = QApplication::primaryScreen())
        width = qMin(width, screen->availableGeometry().width() / 2);
    // The box sizes itself from its layout whenever it is shown; the buttons' row spans it.
    auto* buttons = box.findChild<QDialogButtonBox*>();
    if (!buttons || !box.layout()) return;
    const QMargins margins = box.layout()->contentsMargins();
    buttons->setMinimumWidth(width - margins.left() - margins.right());
}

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

    const bool question = style == MsgStyle::YesNoStopDefaultNo;
    if (question) {
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        // A question is answered with its buttons only: no close box that would mean "No".
        new MarkOnShow(box, windowhints::Kind::WithoutControlMenu);
    } else {
        box.setIcon(style == MsgStyle::Information ? QMessageBox::Information
                                                   : QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
        // Closing a notice is the same as its one answer.
        new MarkOnShow(box, windowhints::Kind::WithCloseBox);
    }
    fitTitle(box);
    const int answer = execAndRestoreFocus(box);
    if (!question) return MsgResult::Ok;
    return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}
