#include "app/WindowRegistry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "about/AboutBox.h"
#include "alarms/AlarmEditor.h"
#include "gauge/GaugeWindow.h"
#include "panel/ControlPanel.h"
#include "platform/FrameKeeper.h"
#include "platform/WindowHints.h"

WindowRegistry::WindowRegistry(const platform::Services& services)
    : services_(services), settings_(services.profile, services.dialogs), frames_(services.frames) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusWindowChanged, this,
                &WindowRegistry::onFocusWindowChanged);
}

WindowRegistry::~WindowRegistry() {
    ending_ = true;
    // Gauge first, as the exit command does, so nothing is re-created while the rest go.
    for (auto& w : windows_) w.reset();
}

std::unique_ptr<Form> WindowRegistry::create(WindowId id) {
    const platform::Services& s = services_;
    switch (id) {
        case WindowId::Form1:
            return std::make_unique<GaugeWindow>(
                *this, GaugeWindow::Services{s.readings, s.clock, s.bell, s.screen, s.stacking,
                                             s.session, s.dialogs});
        case WindowId::Form2:
            return std::make_unique<ControlPanel>(*this, settings_, s.readings, s.stacking,
                                                  s.session);
        case WindowId::Form3:
        case WindowId::Form4:
        case WindowId::Form5:
        case WindowId::Form6:
            return std::make_unique<AlarmEditor>(
                *this, static_cast<int>(id) - static_cast<int>(WindowId::Form3) + 1, settings_);
        case WindowId::aboutbox:
            return std::make_unique<AboutBox>(*this);
    }
    return nullptr;
}

Form& WindowRegistry::window(WindowId id) {
    auto& w = windows_[slot(id)];
    if (!w) {
        // In the slot before the load step, so a load step that refers to its own window
        // finds it instead of building a second one.
        w = create(id);
        w->installEventFilter(this);
        frames_.track(*w);
        w->onLoad();
    }
    return *w;
}

GaugeWindow& WindowRegistry::Form1() {
    return static_cast<GaugeWindow&>(window(WindowId::Form1));
}

ControlPanel& WindowRegistry::Form2() {
    return static_cast<ControlPanel&>(window(WindowId::Form2));
}

AlarmEditor& WindowRegistry::alarmEditor(int n) {
    return static_cast<AlarmEditor&>(window(alarmEditorId(n)));
}

AboutBox& WindowRegistry::aboutbox() {
    return static_cast<AboutBox&>(window(WindowId::aboutbox));
}

bool WindowRegistry::exists(WindowId id) const {
    return windows_[slot(id)] != nullptr;
}

void WindowRegistry::show(Form& window) {
    // A window the window manager let the user minimise comes back as it was.
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    if (window.isVisible() && windowhints::raisedOnlyAfresh()) window.hide();
    window.show();
    window.raise();
    requestFocus(window);
    activate(window);
}

void WindowRegistry::requestFocus(Form& window) {
    windowhints::activate(window);
    awaitingFocus_ = window.id();
    awaitingSince_.start();
}

void WindowRegistry::activate(Form& window) {
    if (active_ == window.id()) return;
    active_ = window.id();
    window.onActivate();
}

void WindowRegistry::close(Form& window) {
    const WindowId id = window.id();
    auto& w = windows_[slot(id)];
    if (w.get() != &window) return;
    Form* closing = w.release();
    frames_.forget(*closing);
    if (awaitingFocus_ == id) awaitingFocus_.reset();
    closing->hide();
    closing->deleteLater();
    if (active_ == id) {
        active_.reset();
        // After the command that closed it: if it showed no other window, the gauge window
        // becomes active, whether or not a window manager hands it the focus.
        QTimer::singleShot(0, this, &WindowRegistry::activateGaugeIfNoneActive);
    }
}

void WindowRegistry::activateGaugeIfNoneActive() {
    if (ending_ || active_ || !exists(WindowId::Form1)) return;
    GaugeWindow& gauge = Form1();
    if (!gauge.isVisible()) return;
    requestFocus(gauge);
    activate(gauge);
}

void WindowRegistry::onFocusWindowChanged(QWindow* focused) {
    if (!focused || ending_) return;
    // Focus news that predates the window we last asked for is stale; the window system
    // gets a moment to catch up before a different window counts as the user's choice.
    constexpr qint64 kFocusCatchUpMs = 500;
    for (auto& w : windows_) {
        if (!w || !w->isVisible() || w->windowHandle() != focused) continue;
        if (awaitingFocus_ && *awaitingFocus_ != w->id() &&
            awaitingSince_.elapsed() < kFocusCatchUpMs)
            return;
        awaitingFocus_.reset();
        activate(*w);
        return;
    }
}

void WindowRegistry::askForFrame() {
    if (ending_ || !exists(WindowId::Form2)) return;
    // One question for all: the window manager frames every one of these windows alike.
    frames_.ask(Form2(), windowhints::Kind::WithoutControlMenu);
}

void WindowRegistry::centre(Form& window) {
    frames_.centre(window);
}

void WindowRegistry::showCentred(Form& window) {
    centre(window);
    show(window);
}

void WindowRegistry::returnToPanel(Form& from) {
    close(from);
    showCentred(Form2());
}

bool WindowRegistry::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        auto* form = qobject_cast<Form*>(watched);
        if (form && windows_[slot(form->id())].get() == form) {
            // Sent before the window is mapped: the window manager reads the marks then.
            const bool framed = form->id() != WindowId::Form1;
            windowhints::mark(
                *form, framed ? windowhints::Kind::WithoutControlMenu : windowhints::Kind::Gauge);
            if (framed) frames_.shown(*form);
            if (QWindow* handle = form->windowHandle()) handle->installEventFilter(this);
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (auto* handle = qobject_cast<QWindow*>(watched)) onPress(handle);
    }
    return QObject::eventFilter(watched, event);
}

void WindowRegistry::onPress(QWindow* handle) {
    if (ending_) return;
    // A click brings the user back to a window whether or not a window manager then moves
    // the focus to it; without one nothing else would.
    for (auto& w : windows_) {
        if (!w || !w->isVisible() || w->windowHandle() != handle) continue;
        if (active_ == w->id()) return;
        requestFocus(*w);
        activate(*w);
        return;
    }
}

void WindowRegistry::startUp() {
    centre(Form2());
    for (int n = 1; n <= 4; ++n) centre(alarmEditor(n));
    show(Form1());
    // Once the strip is up: by the time the user opens a framed window its frame is known.
    QTimer::singleShot(0, this, &WindowRegistry::askForFrame);
}

void WindowRegistry::endProgram() {
    ending_ = true;
    for (std::size_t i = 0; i < kWindowCount; ++i) {
        const auto id = static_cast<WindowId>(i);
        if (exists(id)) close(window(id));
    }
    QCoreApplication::exit(0);
}
