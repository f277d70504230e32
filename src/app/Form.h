#pragma once

#include <QDialog>
#include <algorithm>
#include <cstddef>

class WindowRegistry;

// The program's windows, by their design names.
enum class WindowId { Form1, Form2, Form3, Form4, Form5, Form6, aboutbox };
inline constexpr std::size_t kWindowCount = static_cast<std::size_t>(WindowId::aboutbox) + 1;

// The editor of alarm n: Form3 to Form6; n is taken into 1 to 4.
constexpr WindowId alarmEditorId(int n) {
    return static_cast<WindowId>(static_cast<int>(WindowId::Form3) + std::clamp(n, 1, 4) - 1);
}

// One of the program's windows: built from its design in the constructor, then loaded by the
// registry. It never closes itself: only the registry closes (destroys) it.
class Form : public QDialog {
    Q_OBJECT
public:
    Form(WindowRegistry& registry, WindowId id);
    ~Form() override;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    WindowId id() const { return id_; }

    // Runs once, right after the design is built.
    virtual void onLoad() {}
    // Runs when the window becomes the program's active window.
    virtual void onActivate() {}

    // Moves the outer frame's top-left corner to a position in twips.
    void moveTwips(int left, int top);
    // Gives the window a fixed client size in twips; menu bar, title bar and border come outside.
    void setClientSizeTwips(int width, int height, QWidget* client);

    // A fixed border with a title bar and no control menu: no close, minimise or maximise box.
    void setTitledWithoutControlMenu(const QString& caption);
    // The window's background colour, which its controls share.
    void setBackground(const QColor& colour);

    // No control menu: Escape and the window manager's close request do nothing.
    void reject() override {}

protected:
    WindowRegistry& registry() const { return registry_; }
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    WindowRegistry& registry_;
    WindowId id_;
};
