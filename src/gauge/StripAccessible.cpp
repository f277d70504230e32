#include "gauge/StripAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <initializer_list>

#include "gauge/GaugeWindow.h"

namespace {

class NoAccessible final : public QAccessibleWidget {
public:
    explicit NoAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}
    bool isValid() const override { return false; }
};

// The strip as a screen reader sees it: the program's main window, with its controls less the
// focus holder.
class StripAccessible final : public QAccessibleWidget {
public:
    explicit StripAccessible(GaugeWindow* w) : QAccessibleWidget(w, QAccessible::Window) {}

    int childCount() const override { return int(controls().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> c = controls();
        return index >= 0 && index < c.size() ? QAccessible::queryAccessibleInterface(c[index])
                                              : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(controls().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }
    QAccessibleInterface* focusChild() const override {
        QAccessibleInterface* f = QAccessibleWidget::focusChild();
        return f && f->isValid() ? f : nullptr;
    }

private:
    QList<QWidget*> controls() const {
        QList<QWidget*> list;
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && !w->isWindow() && !dynamic_cast<FocusHolder*>(w)) list << w;
        }
        return list;
    }
};

QAccessibleInterface* stripAccessible(const QString&, QObject* object) {
    if (auto* strip = qobject_cast<GaugeWindow*>(object)) return new StripAccessible(strip);
    if (auto* holder = dynamic_cast<FocusHolder*>(object)) return new NoAccessible(holder);
    return nullptr;
}

}  // namespace

void stripaccessible::install(GaugeWindow& strip, FocusHolder& holder) {
    static const bool installed = [] {
        QAccessible::installFactory(stripAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    // Qt asks for a widget's interface as soon as its caption is set, even with no screen
    // reader about, so the holder (and the strip, were it asked) got a plain one while being
    // built: dropped, the next question makes the right one.
    for (QObject* o : std::initializer_list<QObject*>{&strip, &holder}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
        if (iface && !dynamic_cast<StripAccessible*>(iface) && !dynamic_cast<NoAccessible*>(iface))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
}
