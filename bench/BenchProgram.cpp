/*
 * Builds and tears down the whole program around a benchmark: settings go to disk first, the
 * windows start up from them, and pending events are drained by hand because no exec() is running.
 */
#include "BenchProgram.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFont>

#include "gauge/GaugeWindow.h"
#include "toolkit/SecondTimer.h"

const QByteArray kBusySettings =
    "[Options]\nAlwaysOnTop=0\nShowDateAndTime=1\nEnableAlarm=1\nHourlyChime=1\n"
    "[View]\nShowOnTop=0\n"
    "[Alarms]\n"
    "Alarm1Time=01:11 AM\nAlarm1Message=one\nAlarm1Enabled=1\n"
    "Alarm2Time=02:22 AM\nAlarm2Message=two\nAlarm2Enabled=1\n"
    "Alarm3Time=03:33 AM\nAlarm3Message=three\nAlarm3Enabled=1\n"
    "Alarm4Time=04:44 AM\nAlarm4Message=four\nAlarm4Enabled=1\n";

BenchSystem::BenchSystem() {
    linux_.emplace();
}

void BenchSystem::writeSettingsFile(const QByteArray& text) const {
    QFile f(QFile::decodeName(file()));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
}

BenchProgram::BenchProgram(const QByteArray& settings) {
    system.writeSettingsFile(settings);
    registry = std::make_unique<WindowRegistry>(system.services(dialogs));
    registry->startUp();
    // Stopped before settle(), whose event processing could otherwise deliver a tick.
    registry->Form1().Timer1->stop();
    // The gauge's load step closed the panel; the first tick would build it again.
    registry->Form2();
    settle();
}

BenchProgram::~BenchProgram() {
    // Reset here, not left to member destruction, so that settle() runs postponed deletions while
    // system and dialogs still exist.
    registry.reset();
    settle();
}

void BenchProgram::settle() {
    QCoreApplication::processEvents();
    // With no event loop running, processEvents() leaves deleteLater() requests pending, so they
    // are sent explicitly; the last pass handles whatever the deletions post.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void applyProgramFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    QApplication::setFont(font);
}
