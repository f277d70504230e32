#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

#include "toolkit/Style.h"

// A bevelled 3-D panel used as a fill bar: fills from its left edge across a percentage of its
// inner width in a fill colour, shows no text of its own, and holds child labels. A click on a
// child counts as a click on the panel.
class FillPanel : public QWidget {
    Q_OBJECT
public:
    explicit FillPanel(QWidget* parent = nullptr);

    int fillPercent() const { return fillPercent_; }
    // Clamped to 0..100; repaints only when the value changes.
    void setFillPercent(int percent);
    QColor fillColor() const { return fillColor_; }
    void setFillColor(const QColor& color);

    // Whether the panel is a gauge, which a screen reader reads as a progress bar with its
    // percentage; other panels only hold labels.
    bool isGauge() const { return gauge_; }
    void setGauge(bool gauge) { gauge_ = gauge; }

    // The rectangle the fill covers at the current percentage, in widget coordinates.
    QRect fillRect() const;

    // A text built each time it is asked for, so that it gives the figures of that moment:
    // the tooltip, and what a screen reader reads as the panel's description.
    void setHint(std::function<QString()> hint) { hint_ = std::move(hint); }
    QString hint() const { return hint_ ? hint_() : QString(); }

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    int fillPercent_ = 0;
    QColor fillColor_ = style::kGreen;
    bool pressed_ = false;
    bool gauge_ = false;
    std::function<QString()> hint_;
};
