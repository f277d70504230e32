#pragma once

#include <QProxyStyle>

// A menu's items show a check mark when checked and nothing when not, where a style would draw
// an empty box. Drawing only: the menu's layout, keys and accessible states stay the style's.
class MarkMenuStyle final : public QProxyStyle {
    Q_OBJECT
public:
    // Draws as the application's style at the time it is made.
    explicit MarkMenuStyle(QObject* parent);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};
