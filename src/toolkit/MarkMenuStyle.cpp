#include "toolkit/MarkMenuStyle.h"

#include <QApplication>
#include <QStyleOptionMenuItem>

// A style of its own as the base: a proxy owns its base, and the application keeps its style.
MarkMenuStyle::MarkMenuStyle(QObject* parent) : QProxyStyle(QApplication::style()->name()) {
    setParent(parent);
}

void MarkMenuStyle::drawControl(ControlElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuItem && item && item->checkType == QStyleOptionMenuItem::NonExclusive &&
        !item->checked) {
        // Drawn as an item without a mark; the menu still has checkable items, so the text keeps
        // its place beside the marks' column.
        QStyleOptionMenuItem unmarked(*item);
        unmarked.checkType = QStyleOptionMenuItem::NotCheckable;
        unmarked.state &= ~State_On;
        QProxyStyle::drawControl(element, &unmarked, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
