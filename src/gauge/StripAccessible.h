#pragma once

#include <QPushButton>

class GaugeWindow;

// The design's invisible default button. It holds the focus so that Enter does nothing, and a
// screen reader never hears of it.
class FocusHolder final : public QPushButton {
public:
    // A window manager may make the strip taller than it asks (sway's smallest floating size):
    // the holder is never drawn and never clicked, wherever it comes to lie.
    FocusHolder(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

namespace stripaccessible {

// Makes screen readers see the strip as the program's main window, with its controls less the
// focus holder, which has no interface of its own (invalid, so the bridge reports nothing for
// it) and is no child of the strip's. Called once both are built.
void install(GaugeWindow& strip, FocusHolder& holder);

}  // namespace stripaccessible
