/*
 * Paints a bevelled bar filled from the left and reports left clicks on it. The percentage, the
 * colour and the widget's size together give fillRect, which both the painting and the partial
 * updates use, so the two stay in step. A press is remembered in pressed_ until the release
 * decides whether it was a click. For assistive tools, a factory hands out an accessible object
 * that reads its name from the child labels, and its value and description from the panel.
 */
#include "toolkit/FillPanel.h"

#include "toolkit/Style.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace {

constexpr int kBevel = 1;

// Screen readers see a gauge as a progress bar named by its caption.
class FillPanelAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // The role is settled once, here, so setGauge has to run before the panel's accessible object
    // is first asked for.
    explicit FillPanelAccessible(FillPanel* w)
        : QAccessibleWidget(w, w->isGauge() ? QAccessible::ProgressBar : QAccessible::Pane) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface && panel()->isGauge())
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            // Child captions are joined in child order: "Fan" and "40%" read as "Fan 40%".
            QStringList parts;
            // The panel's tooltip is a label of its own too, but a window.
            for (const QLabel* label : widget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                if (!label->isWindow() && !label->text().isEmpty()) parts << label->text();
            if (!parts.isEmpty()) return parts.join(u' ');
        }
        if (t == QAccessible::Description) {
            QString hint = panel()->hint();
            if (!hint.isEmpty()) return hint;
        }
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return panel()->fillPercent(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    const FillPanel* panel() const { return static_cast<const FillPanel*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("FillPanel") && object && object->isWidgetType())
        return new FillPanelAccessible(static_cast<FillPanel*>(object));
    // A null answer leaves the object to Qt's other factories.
    return nullptr;
}

}  // namespace

FillPanel::FillPanel(QWidget* parent) : QWidget(parent) {
    // A function-local static, so the factory is installed with the first panel and not again for
    // later ones.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Qt no longer erases the background, so paintEvent must cover the whole rectangle, bevel
    // included, or stale pixels show.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FillPanel::setFillPercent(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == fillPercent_) return;
    // Must be taken before fillPercent_ changes, since fillRect reads it. The union of old and new
    // covers a shrinking bar as well as a growing one.
    const QRect before = fillRect();
    fillPercent_ = percent;
    update(before.united(fillRect()));
    if (gauge_ && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, fillPercent_);
        QAccessible::updateAccessibility(&event);
    }
}

void FillPanel::setFillColor(const QColor& color) {
    if (color == fillColor_) return;
    fillColor_ = color;
    update(fillRect());
}

QRect FillPanel::fillRect() const {
    const QRect inner = rect().adjusted(kBevel, kBevel, -kBevel, -kBevel);
    // Multiplies before dividing and rounds down: an inner width of 50 at 33 percent gives 16
    // pixels.
    return {inner.left(), inner.top(), inner.width() * fillPercent_ / 100, inner.height()};
}

bool FillPanel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && hint_) {
        const QString text = hint_();
        if (text.isEmpty()) {
            // An empty hint also takes down a tooltip that is still showing.
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void FillPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r.adjusted(kBevel, kBevel, -kBevel, -kBevel), style::kFace);
    p.fillRect(fillRect(), fillColor_);
    // Raised bevel: light on the top and left, dark on the bottom and right.
    p.setPen(style::kWhite);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(style::kShadow);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

void FillPanel::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left one is held clears the flag, which cancels the click.
    pressed_ = event->button() == Qt::LeftButton;
}

void FillPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Cleared before the signal, so a slot that runs its own event loop finds no press pending.
    pressed_ = false;
    if (click) emit clicked();
}

// A widget arrives here while its constructor may still be running, so only QWidget's own members
// can be relied on.
void FillPanel::childEvent(QChildEvent* event) {
    // Children let the mouse through, so a click on a caption is a click on the panel.
    if (event->added() && event->child()->isWidgetType() &&
        !static_cast<QWidget*>(event->child())->isWindow())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget::childEvent(event);
}
