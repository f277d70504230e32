#pragma once

#include <QGroupBox>

// A captioned frame: an etched line round its area, the caption on the top line near its
// left end, the line broken behind it.
class Frame : public QGroupBox {
    Q_OBJECT
public:
    explicit Frame(const QString& caption, QWidget* parent = nullptr);

    // Where the top line runs, from the frame's top: through the middle of the caption.
    int topLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
