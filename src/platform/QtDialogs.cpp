#include "platform/QtDialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "platform/FramePlace.h"
#include "platform/Screen.h"
#include "platform/Units.h"
#include "platform/WindowHints.h"

namespace {

// How long a box waits for the window manager to say which frame it will get, when nothing
// else tells; fluxbox never answers.
constexpr int kFrameAnswerMs = 250;
// How often, and how long, a shown box looks whether the window manager has framed it.
constexpr int kFramedPollMs = 25;
constexpr int kFramedWithinMs = 2000;

// The frame another of the program's framed windows has, or was told it gets: the window
// manager frames them all alike.
QMargins frameOfOthers(const QWidget& box) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    auto framed = [&box](const QWidget* w) {
        const Qt::WindowType type = w->windowType();
        return w != &box && (type == Qt::Dialog || type == Qt::Window) &&
               !(w->windowFlags() & Qt::FramelessWindowHint);
    };
    for (const QWidget* w : windows) {
        const QWindow* handle = w->windowHandle();
        if (framed(w) && w->isVisible() && handle && !handle->frameMargins().isNull())
            return handle->frameMargins();
    }
    for (const QWidget* w : windows) {
        if (!framed(w)) continue;
        if (const std::optional<QMargins> told = windowhints::frame(*w); told && !told->isNull())
            return *told;
    }
    return {};
}

// A message box first shown centred on the work area by its outer frame: by the frame it is
// expected to get as it is mapped, then, once framed, by its own if that differs. It also marks
// itself for the window manager before it is mapped.
class CentredBox final : public QMessageBox {
public:
    CentredBox(Screen& system, QMargins& learned, windowhints::Kind kind)
        : system_(system), learned_(learned), kind_(kind) {
        framed_.setInterval(kFramedPollMs);
        connect(&framed_, &QTimer::timeout, this, &CentredBox::checkFrame);
    }

    // Where nothing tells which frame the box gets, asks the window manager and waits a
    // moment for its answer.
    void learnFrame() {
        if (!expectedFrame().isNull() || !windowhints::answersFrameRequests()) return;
        // The frame depends on the marks, which must be there first.
        windowhints::mark(*this, kind_);
        windowhints::requestFrame(*this);
        QEventLoop wait;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &wait, [this, &wait] {
            if (windowhints::frame(*this)) wait.quit();
        });
        QTimer::singleShot(kFrameAnswerMs, &wait, &QEventLoop::quit);
        poll.start(10);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }

protected:
    void showEvent(QShowEvent* event) override {
        // The box sizes itself here; it is not mapped yet, so the window manager reads the marks
        // and the place as it maps it.
        QMessageBox::showEvent(event);
        windowhints::mark(*this, kind_);
        centre(expectedFrame());
        framedBy_ = QDeadlineTimer(kFramedWithinMs);
        framed_.start();
    }

private:
    QMargins expectedFrame() const {
        if (const std::optional<QMargins> told = windowhints::frame(*this); told && !told->isNull())
            return *told;
        if (const QMargins others = frameOfOthers(*this); !others.isNull()) return others;
        return learned_;
    }

    void centre(const QMargins& frame) {
        const QRect area = system_.screenTwips();
        const QSize outer = size().grownBy(frame);
        const int top = area.y() + area.height() / 2 - twips::fromPixels(outer.height()) / 2;
        const int left = area.x() + area.width() / 2 - twips::fromPixels(outer.width()) / 2;
        frameplace::moveOuterTo(*this, twips::point(left, top), frame);
        centredWith_ = frame;
    }

    void checkFrame() {
        const QWindow* handle = windowHandle();
        const QMargins frame = handle ? handle->frameMargins() : QMargins();
        if (!isVisible() || (frame.isNull() && framedBy_.hasExpired())) {
            framed_.stop();
            return;
        }
        if (frame.isNull()) return;
        framed_.stop();
        learned_ = frame;
        if (frame != centredWith_) centre(frame);
    }

    Screen& system_;
    QMargins& learned_;
    windowhints::Kind kind_;
    QMargins centredWith_;
    QTimer framed_;
    QDeadlineTimer framedBy_;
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
    if (before && before->isVisible()) windowhints::activate(*before);
    return result;
}

}  // namespace

int QtDialogs::MsgBox(const QString& text, int style, const QString& title) {
    const bool question = style == MsgStyle::YesNoStopDefaultNo;
    // A question is answered with its buttons only: no close box that would mean "No". Closing
    // a notice is the same as its one answer.
    CentredBox box(
        system_, learned_,
        question ? windowhints::Kind::WithoutControlMenu : windowhints::Kind::WithCloseBox);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowTitle(title.isEmpty() ? kProgramTitle : title);
    box.setWindowModality(Qt::ApplicationModal);
    if (question) {
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setIcon(style == MsgStyle::Information ? QMessageBox::Information
                                                   : QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
    }
    fitTitle(box);
    box.learnFrame();
    const int answer = execAndRestoreFocus(box);
    if (!question) return MsgResult::Ok;
    return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}
