#pragma once

#include <QPushButton>

// A small bevelled command button that never becomes a dialog's default button.
class Button3D : public QPushButton {
    Q_OBJECT
public:
    explicit Button3D(const QString& text, QWidget* parent = nullptr);
};
