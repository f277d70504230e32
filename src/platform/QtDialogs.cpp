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
#include <functional>
#include <memory>
#include <utility>

#include "platform/FrameKeeper.h"
#include "platform/WindowHints.h"

namespace {

// How long a box waits for the window manager to say which frame it will get, when nothing
// else tells; fluxbox never answers. How often it looks for the answer meanwhile.
constexpr int kFrameAnswerMs = 250;
constexpr int kFrameAnswerPollMs = 10;

// A message box first shown centred on the work area by its outer frame: by the frame it is
// expected to get as it is mapped, then, once framed, by its own if that differs. It also marks
// itself for the window manager before it is mapped.
class CentredBox final : public QMessageBox {
public:
    CentredBox(FrameKeeper& frames, windowhints::Kind kind) : frames_(frames), kind_(kind) {
        answer_.setInterval(kFrameAnswerPollMs);
        connect(&answer_, &QTimer::timeout, this, &CentredBox::checkAnswer);
    }

    // Where nothing tells which frame the box gets, asks the window manager and runs then once
    // it has answered or a moment has passed; else runs it at once.
    void learnFrameThen(std::function<void()> then) {
        if (!frames_.frameOf(*this).isNull() || !windowhints::answersFrameRequests()) {
            then();
            return;
        }
        frames_.ask(*this, kind_);
        frameLearnt_ = std::move(then);
        answerBy_ = QDeadlineTimer(kFrameAnswerMs);
        answer_.start();
    }

    // The same, waiting for it here: the user cannot act on anything meanwhile.
    void learnFrame() {
        QEventLoop wait;
        bool learnt = false;
        learnFrameThen([&wait, &learnt] {
            learnt = true;
            wait.quit();
        });
        if (!learnt) wait.exec(QEventLoop::ExcludeUserInputEvents);
        // Nothing of the wait is left behind, however it ended.
        answer_.stop();
        frameLearnt_ = {};
    }

protected:
    void showEvent(QShowEvent* event) override {
        // The box sizes itself here; it is not mapped yet, so the window manager reads the marks
        // and the place as it maps it.
        QMessageBox::showEvent(event);
        windowhints::mark(*this, kind_);
        frames_.centre(*this);
        frames_.shown(*this);
    }

private:
    void checkAnswer() {
        if (!windowhints::frame(*this) && !answerBy_.hasExpired()) return;
        answer_.stop();
        std::exchange(frameLearnt_, {})();
    }

    FrameKeeper& frames_;
    windowhints::Kind kind_;
    // Waiting for the window manager to say which frame the box gets.
    QTimer answer_;
    QDeadlineTimer answerBy_;
    std::function<void()> frameLearnt_;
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
void giveFocusBack(const QPointer<QWidget>& before) {
    if (before && before->isVisible()) windowhints::activate(*before);
}

// A box for the style, not yet shown: plain text, its title, its icon and buttons, modal.
std::unique_ptr<CentredBox> makeBox(FrameKeeper& frames, const QString& text, int style,
                                    const QString& title) {
    const bool question = style == MsgStyle::YesNoStopDefaultNo;
    // A question is answered with its buttons only: no close box that would mean "No". Closing
    // a notice is the same as its one answer.
    auto box = std::make_unique<CentredBox>(
        frames, question ? windowhints::Kind::WithoutControlMenu : windowhints::Kind::WithCloseBox);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setWindowTitle(title.isEmpty() ? kProgramTitle : title);
    box->setWindowModality(Qt::ApplicationModal);
    if (question) {
        box->setIcon(QMessageBox::Critical);
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setIcon(style == MsgStyle::Information ? QMessageBox::Information
                                                    : QMessageBox::NoIcon);
        box->setStandardButtons(QMessageBox::Ok);
    }
    fitTitle(*box);
    return box;
}

// The answer for the button that closed a box of the style.
int answerOf(int style, int button) {
    if (style != MsgStyle::YesNoStopDefaultNo) return MsgResult::Ok;
    return button == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

}  // namespace

QtDialogs::~QtDialogs() {
    for (const QPointer<QMessageBox>& box : std::as_const(open_)) delete box.data();
}

int QtDialogs::MsgBox(const QString& text, int style, const QString& title) {
    const std::unique_ptr<CentredBox> box = makeBox(frames_, text, style, title);
    box->learnFrame();
    const QPointer<QWidget> before = QApplication::activeWindow();
    const int button = box->exec();
    giveFocusBack(before);
    return answerOf(style, button);
}

void QtDialogs::openMsgBox(const QString& text, int style, const QString& title, QObject& receiver,
                           std::function<void(int)> answered) {
    CentredBox* box = makeBox(frames_, text, style, title).release();
    open_.removeIf([](const QPointer<QMessageBox>& b) { return b.isNull(); });
    open_.append(box);
    box->learnFrameThen(
        [box, style, to = QPointer<QObject>(&receiver), answered = std::move(answered)]() mutable {
            // As the modal box does: the focus goes back first, then the answer is told.
            const QPointer<QWidget> before = QApplication::activeWindow();
            QObject::connect(box, &QDialog::finished, box, [box, before] {
                giveFocusBack(before);
                box->deleteLater();
            });
            if (to)
                QObject::connect(box, &QDialog::finished, to.data(),
                                 [style, answered = std::move(answered)](int button) {
                                     answered(answerOf(style, button));
                                 });
            // Modal as exec() makes it, without an event loop of its own.
            box->show();
        });
}
