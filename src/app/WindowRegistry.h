#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <array>
#include <memory>
#include <optional>

#include "app/Form.h"
#include "platform/Services.h"
#include "settings/Settings.h"

class AboutBox;
class AlarmEditor;
class ControlPanel;
class FrameKeeper;
class GaugeWindow;
class QWindow;

// Owns the program's windows and creates each one when it is first referred to: an accessor
// builds a missing window from its design, hidden, and runs its load step, so a window closed
// earlier comes back with the values of the settings file, and hands each window the services
// it uses. Also tracks which window is active.
class WindowRegistry : public QObject {
    Q_OBJECT
public:
    explicit WindowRegistry(const platform::Services& services);
    ~WindowRegistry() override;

    GaugeWindow& Form1();
    ControlPanel& Form2();
    AlarmEditor& Form3() { return alarmEditor(1); }
    AlarmEditor& Form4() { return alarmEditor(2); }
    AlarmEditor& Form5() { return alarmEditor(3); }
    AlarmEditor& Form6() { return alarmEditor(4); }
    // The editor of alarm n, 1 to 4.
    AlarmEditor& alarmEditor(int n);
    AboutBox& aboutbox();
    Form& window(WindowId id);

    bool exists(WindowId id) const;

    // Shows a window, not modal, and makes it the active one.
    void show(Form& window);
    // Destroys a window at once; the next reference builds a fresh one.
    void close(Form& window);
    // Places a window's outer frame in the middle of the screen; it stays shown or hidden.
    void centre(Form& window);
    // Centres a window, then shows it.
    void showCentred(Form& window);
    // Closes a window that was opened from the control panel and brings the panel back, centred.
    void returnToPanel(Form& from);
    // The start-up sequence: panel and editors created and centred, then the gauge window shown.
    void startUp();
    // Closes every window in order and ends the event loop.
    void endProgram();

    // The window whose activation step ran last, if it still exists.
    std::optional<WindowId> activeWindow() const { return active_; }
    // Runs a window's activation step if it is not already the active one.
    void activate(Form& window);

    // The settings file the windows are given.
    Settings& settings() { return settings_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static std::size_t slot(WindowId id) { return static_cast<std::size_t>(id); }
    std::unique_ptr<Form> create(WindowId id);
    void onFocusWindowChanged(QWindow* focused);
    void onPress(QWindow* handle);
    // Asks the window manager which frame the framed windows get, before any is shown.
    void askForFrame();
    void activateGaugeIfNoneActive();
    void requestFocus(Form& window);

    platform::Services services_;
    Settings settings_;
    // Declared before the windows, which it follows until they go.
    FrameKeeper& frames_;
    std::array<std::unique_ptr<Form>, kWindowCount> windows_;
    std::optional<WindowId> active_;
    // The window we asked the window system to focus; its earlier focus news is stale.
    std::optional<WindowId> awaitingFocus_;
    QElapsedTimer awaitingSince_;
    bool ending_ = false;
};
