#pragma once

#include <QPixmap>

#include "app/Form.h"

class Label;
class QLabel;
class QPushButton;

// The program's name and version over a black-to-blue gradient, with notice, contact and
// credits lines. OK brings back the control panel, centred and enabled.
class AboutBox final : public Form {
    Q_OBJECT
public:
    explicit AboutBox(WindowRegistry& registry);
    ~AboutBox() override;

    // Paints the gradient once into the window's background image.
    void onLoad() override;
    void okCommand();

    // The background image the window shows whenever it repaints.
    const QPixmap& background() const { return background_; }
    // How often the band loop has run: once per window, whatever is covered and uncovered.
    int gradientPaints() const { return gradientPaints_; }

    QLabel* Picture1;
    Label* Label1;
    Label* Label2;
    Label* Label3;
    Label* Label11;
    Label* Label6;
    Label* Label7;
    Label* Label8;
    Label* Label10;
    Label* Label4;
    QPushButton* Command1;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintGradient();

    QPixmap background_;
    int gradientPaints_ = 0;
};
