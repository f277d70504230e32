#include "platform/toolkit/Button3D.h"

Button3D::Button3D(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    // The buttons are only 17 pixels square; style padding would hide the letter.
    setStyleSheet(QStringLiteral("QPushButton { padding: 0px; }"));
}
