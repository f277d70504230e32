/*
 * Fixes the plain format before any text is set, and recolours by changing one role in a copy of
 * the palette.
 */
#include "toolkit/Label.h"

Label::Label(const QString& text, QWidget* parent, Qt::Alignment alignment) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(alignment);
    setText(text);
}

void Label::setCaption(const QString& text) {
    if (text != QLabel::text()) setText(text);
}

void Label::setTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}
