#pragma once

#include <QPushButton>

// A small bevelled command button that never becomes a dialog's default button. It paints
// itself: raised when up, sunken with its letter moved one pixel when pressed.
class Button3D : public QPushButton {
    Q_OBJECT
public:
    explicit Button3D(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
