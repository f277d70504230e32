#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QWidget>
#include <memory>

#include "about/AboutBox.h"
#include "alarms/AlarmEditor.h"
#include "app/WindowRegistry.h"
#include "gauge/GaugeWindow.h"
#include "panel/ControlPanel.h"
#include "support/FakeDialogs.h"
#include "support/FakeSystem.h"

// The whole program on fake services, with its windows built on demand as in the real one.
struct TestProgram {
    FakeSystem system;
    FakeDialogs dialogs;
    std::unique_ptr<WindowRegistry> registry = std::make_unique<WindowRegistry>(system, dialogs);

    // The program started as a user starts it, with the given settings file.
    static std::unique_ptr<TestProgram> started(const QByteArray& file = {}) {
        auto p = std::make_unique<TestProgram>();
        p->system.writeSettingsFile(file);
        p->registry->startUp();
        settle();
        return p;
    }

    WindowRegistry& reg() { return *registry; }
    GaugeWindow& gauge() { return registry->Form1(); }
    ControlPanel& panel() { return registry->Form2(); }
    AlarmEditor& editor(int n) { return registry->alarmEditor(n); }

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
