#pragma once

#include <QLatin1String>
#include <QRect>

#include "platform/Units.h"

namespace twips {

// Puts a control at its design rectangle, given in twips, under its design name.
template <typename W>
W* place(W* widget, int left, int top, int width, int height, const char* name) {
    widget->setGeometry(rect(left, top, width, height));
    widget->setObjectName(QLatin1String(name));
    return widget;
}

template <typename W>
W* place(W* widget, const QRect& t, const char* name) {
    return place(widget, t.x(), t.y(), t.width(), t.height(), name);
}

}  // namespace twips
