#include "app/Form.h"

#include <QCloseEvent>
#include <QLayout>
#include <QTimer>

#include "platform/Units.h"
#include "toolkit/Style.h"

Form::Form(WindowRegistry& registry, WindowId id) : QDialog(nullptr), registry_(registry), id_(id) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(false);
}

Form::~Form() = default;

void Form::setTitledWithoutControlMenu(const QString& caption) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(caption);
}

void Form::setBackground(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::Button, colour);
    // Greyed text must still show on a grey background.
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(QPalette::Disabled, role, style::kShadow);
    setPalette(p);
    setAutoFillBackground(true);
}

void Form::moveTwips(int left, int top) {
    move(twips::toPixels(left), twips::toPixels(top));
}

void Form::moveTwips(int left, int top, const QMargins& frame) {
    const QPoint at = twips::point(left, top);
    // Before the native window exists the toolkit takes a position as the frame's, and adds
    // the frame when it shows the window.
    if (!testAttribute(Qt::WA_WState_Created)) {
        move(at);
        return;
    }
    // Afterwards it adds the frame it knows of, which is none until the window is framed.
    const QPoint assumed = geometry().topLeft() - pos();
    move(at + QPoint(frame.left(), frame.top()) - assumed);
}

void Form::setClientSizeTwips(int width, int height, QWidget* client) {
    client->setFixedSize(twips::size(width, height));
    if (!layout()) {
        setFixedSize(client->size());
        return;
    }
    // The menu bar's layout adds its height above the client area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();
    adjustSize();
}

void Form::closeEvent(QCloseEvent* event) {
    // The window manager's close request: these windows are left only through their commands.
    event->ignore();
}

void Form::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Without a minimise box a window cannot be minimised; some window managers offer it
    // anyway, and a minimised about box would leave the disabled panel with no way back.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this,
                           [this] { setWindowState(windowState() & ~Qt::WindowMinimized); });
}
