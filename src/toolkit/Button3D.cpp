#include "toolkit/Button3D.h"

#include <QPainter>

#include "toolkit/Style.h"

Button3D::Button3D(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    QFont f = font();
    f.setBold(true);
    setFont(f);
}

void Button3D::paintEvent(QPaintEvent*) {
    // Painted here rather than by the style: the style's padding would hide the letter of a
    // 17-pixel button, and a style sheet to remove it costs more memory than the whole button.
    QPainter p(this);
    const QRect r = rect();
    const bool down = isDown();
    // The same grey face and bevel colours as the fill panels beside it.
    p.fillRect(r, style::kFace);
    const QColor& light = style::kWhite;
    const QColor& dark = style::kShadow;
    p.setPen(down ? dark : light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(down ? light : dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(isEnabled() ? style::kBlack : dark);
    p.drawText(down ? r.translated(1, 1) : r, Qt::AlignCenter, text());
    if (hasFocus()) {
        p.setPen(QPen(style::kBlack, 1, Qt::DotLine));
        p.drawRect(r.adjusted(2, 2, -3, -3));
    }
}
