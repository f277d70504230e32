#include "app/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHash>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTimer>

#include "platform/Units.h"
#include "toolkit/Style.h"

namespace {

// Draws as the application's style, but hands it one palette for all buttons of the same
// colours. The style keeps each button image it draws under the palette's identity, and a
// window built anew gives every widget a palette of its own: without this, each opening of a
// window would leave its buttons' images behind until the image cache is full.
class SharedPaletteStyle final : public QProxyStyle {
public:
    // Draws as the style of that name; the application owns it.
    explicit SharedPaletteStyle(const QString& base) : QProxyStyle(base) { setParent(qApp); }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element == PE_PanelButtonCommand && button) {
            QStyleOptionButton shared(*button);
            shared.palette = sharedPalette(button->palette);
            QProxyStyle::drawPrimitive(element, &shared, painter, widget);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    // The first palette seen with these colours. The windows' colours are the design's few,
    // so the list stays short.
    QPalette sharedPalette(const QPalette& palette) const {
        for (const QPalette& seen : seen_) {
            if (seen == palette) {
                QPalette same = seen;
                same.setCurrentColorGroup(palette.currentColorGroup());
                return same;
            }
        }
        seen_.append(palette);
        return palette;
    }

    mutable QList<QPalette> seen_;
};

// One for each application style a window has been shown under.
QStyle* sharedPaletteStyle() {
    static QHash<QString, QPointer<QStyle>> styles;
    const QString name = QApplication::style()->name();
    QPointer<QStyle>& style = styles[name];
    if (!style) style = new SharedPaletteStyle(name);
    return style;
}

}  // namespace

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

void Form::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Buttons that were given a style of their own keep it, and one placed outside the window
    // (the strip's focus holder) is never drawn: a window without a drawn button, as the strip
    // at start-up, makes no style.
    QStyle* shared = nullptr;
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->style() != QApplication::style() ||
            !QRect(button->mapTo(this, QPoint()), button->size()).intersects(rect()))
            continue;
        if (!shared) shared = sharedPaletteStyle();
        button->setStyle(shared);
    }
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
