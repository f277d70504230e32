#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QTest>
#include <QWidget>
#include <memory>

#include "about/AboutBox.h"
#include "alarms/AlarmEditor.h"
#include "app/WindowRegistry.h"
#include "gauge/GaugeWindow.h"
#include "panel/ControlPanel.h"
#include "support/FakeDialogs.h"
#include "support/FakeSystem.h"
#include "toolkit/CheckBox.h"
#include "toolkit/FillPanel.h"

// The whole program on fake services, with its windows built on demand as in the real one.
struct TestProgram {
    FakeSystem system;
    FakeDialogs dialogs;
    std::unique_ptr<WindowRegistry> registry =
        std::make_unique<WindowRegistry>(system.services(dialogs));

    // The program started as a user starts it, with the given settings file, at the given
    // time (the fake clock's own when none is given).
    static std::unique_ptr<TestProgram> started(const QByteArray& file = {},
                                                const QDateTime& at = {}) {
        auto p = std::make_unique<TestProgram>();
        p->system.writeSettingsFile(file);
        if (at.isValid()) p->system.clock = at;
        p->start();
        return p;
    }

    // A program not started whose settings path is set. Only the panel's load step sets it,
    // so this builds the panel (hidden, after the file is written) and leaves it there.
    static std::unique_ptr<TestProgram> withSettingsPath(const QByteArray& file = {}) {
        auto p = std::make_unique<TestProgram>();
        p->system.writeSettingsFile(file);
        p->panel();
        return p;
    }

    // Runs the start-up sequence on the system as the test has set it up, then settles.
    void start() {
        registry->startUp();
        settle();
    }

    WindowRegistry& reg() { return *registry; }
    GaugeWindow& gauge() { return registry->Form1(); }
    ControlPanel& panel() { return registry->Form2(); }
    AlarmEditor& editor(int n) { return registry->alarmEditor(n); }

    // The panel's Check1 to Check6, building the panel if there is none.
    QList<int> panelBoxes() {
        const ControlPanel& c = panel();
        return {c.Check1->value(), c.Check2->value(), c.Check3->value(),
                c.Check4->value(), c.Check5->value(), c.Check6->value()};
    }

    // Opens the panel as a click on the GDI gauge does.
    ControlPanel& openPanel() {
        emit gauge().Panel3D2->clicked();
        return panel();
    }

    // Opens editor n from the panel's Alarms menu; null unless it became the active window.
    AlarmEditor* openEditorFromMenu(int n) {
        openPanel().alarmMark(n)->trigger();
        AlarmEditor& e = editor(n);
        e.activateWindow();
        return QTest::qWaitForWindowActive(&e) ? &e : nullptr;
    }

    // Lets closed windows go and pending activation steps run.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // The first n widgets that Tab visits, starting at first.
    static QList<QWidget*> tabOrder(QWidget* first, int n) {
        QList<QWidget*> order;
        for (QWidget* w = first; order.size() < n; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus) order << w;
        return order;
    }

    // Empty when a window's outer frame has its middle within a pixel of the screen's (what
    // rounding twips to pixels may cost), else where the frame stands.
    QString notCentred(const QWidget& w) const {
        const QRect frame = w.frameGeometry();
        const QPointF middle = QRectF(frame).center();
        const QPointF screenMiddle(system.screen.width() / 30.0, system.screen.height() / 30.0);
        const QPointF off = middle - screenMiddle;
        if (qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1) return {};
        return QStringLiteral("frame %1,%2 %3x%4 has its middle %5,%6 px from the screen's")
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(off.x())
            .arg(off.y());
    }

    // Messages of the write rule shown so far.
    int writeErrors() const {
        int n = 0;
        for (const auto& box : dialogs.shown)
            n += box.text == kWriteErrorMessage && box.style == 0 && box.title == kProgramTitle;
        return n;
    }

    // Makes the settings file read-only for everyone, root included.
    void makeSettingsReadOnly() {
        if (!QFile::exists(system.settingsPath())) system.writeSettingsFile("[Options]\n");
        QFile::setPermissions(system.settingsPath(), QFileDevice::ReadOwner |
                                                         QFileDevice::ReadGroup |
                                                         QFileDevice::ReadOther);
    }
};
