// The desktop-order table on buses in memory: every row, with the time each service takes
// counted on the buses' own clock, so the rows that wait out their time take none. And the
// program's message when there is no bus at all to ask.

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "MemoryBus.h"
#include "SessionCases.h"
#include "platform/linux/LinuxSystem.h"
#include "support/FakeDialogs.h"

using session::Outcome;
using session::Reach;
using session::Request;

namespace {

Reach reachOf(cases::Place place) {
    switch (place) {
        case cases::Place::Working:
            return Reach::Connected;
        case cases::Place::Stopped:
            return Reach::Silent;
        case cases::Place::Dead:
        case cases::Place::Absent:
        case cases::Place::Unusable:
            break;
    }
    return Reach::Absent;
}

// Joined, so a mismatch prints every call.
QString joined(const QStringList& calls) {
    return cases::withPid(calls).join(" | ");
}

}  // namespace

class TestSessionOrder : public QObject {
    Q_OBJECT

private slots:
    void init() { qunsetenv("XDG_SESSION_ID"); }

    void request_data();
    void request();
    void missingBus_data();
    void missingBus();
    void pressWhilePending_data();
    void pressWhilePending();
    void userToldWhenNoBusAnswers_data();
    void userToldWhenNoBusAnswers();
};

void TestSessionOrder::request_data() {
    cases::addRequestRows(false);
}

void TestSessionOrder::request() {
    QFETCH(Request, what);
    QFETCH(QStringList, services);
    QFETCH(QString, sessionId);
    QFETCH(int, timeoutMs);
    QFETCH(Outcome, expected);
    QFETCH(QStringList, calls);

    if (!sessionId.isEmpty()) qputenv("XDG_SESSION_ID", sessionId.toLocal8Bit());
    auto owned = std::make_unique<MemoryBus>(services, Reach::Connected, Reach::Connected);
    MemoryBus& bus = *owned;
    session::SessionControl control(std::move(owned));
    QSignalSpy finished(&control, &session::SessionControl::finished);
    QVERIFY(control.request(what, timeoutMs));
    // Back before any service could answer: the answer comes through the event loop.
    QVERIFY(control.pending());
    QCOMPARE(finished.count(), 0);
    QVERIFY2(finished.wait(5000), "no answer");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.constFirst().constFirst().value<Outcome>(), expected);
    QVERIFY(!control.pending());

    // Within the request's time; a late service waited for to the end of it, not given up on.
    QVERIFY2(bus.elapsedMs() <= timeoutMs, qPrintable(QString::number(bus.elapsedMs()) + " ms"));
    const QString all = services.join(',');
    if (all.contains(QLatin1String("=hang")) || all.contains(QLatin1String("=slow")) ||
        all.contains(QLatin1String("bus=")))
        QCOMPARE(bus.elapsedMs(), qint64{timeoutMs});
    QCOMPARE(joined(bus.calls()), joined(calls));
    // Nothing more comes once it is done.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
}

void TestSessionOrder::missingBus_data() {
    cases::addMissingBusRows();
}

void TestSessionOrder::missingBus() {
    QFETCH(Request, what);
    QFETCH(cases::Place, session);
    QFETCH(cases::Place, system);
    QFETCH(Outcome, expected);
    QFETCH(QStringList, calls);

    qputenv("XDG_SESSION_ID", "c7");
    auto owned = std::make_unique<MemoryBus>(QStringList{}, reachOf(session), reachOf(system));
    MemoryBus& bus = *owned;
    session::SessionControl control(std::move(owned));
    QSignalSpy finished(&control, &session::SessionControl::finished);
    QVERIFY(control.request(what, 3000));
    QVERIFY2(finished.wait(5000), "no answer");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.constFirst().constFirst().value<Outcome>(), expected);
    // A stopped daemon is given up on after a second, whatever time the request had left.
    const bool stopped = session == cases::Place::Stopped || system == cases::Place::Stopped;
    QCOMPARE(bus.elapsedMs(), stopped ? 1000 : 0);
    QCOMPARE(joined(bus.calls()), joined(calls));
}

void TestSessionOrder::pressWhilePending_data() {
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<Outcome>("expected");
    QTest::addColumn<QStringList>("calls");
    for (const cases::PressCase& row : cases::pressCases())
        QTest::newRow(row.name) << row.services << row.expected << row.calls;
}

// A second press while a request is pending asks nothing: the first request is still the
// user's answer. Once it is back the program carries on, and a new press asks again.
void TestSessionOrder::pressWhilePending() {
    QFETCH(QStringList, services);
    QFETCH(Outcome, expected);
    QFETCH(QStringList, calls);

    qputenv("XDG_SESSION_ID", "c7");
    auto owned = std::make_unique<MemoryBus>(services, Reach::Connected, Reach::Connected);
    MemoryBus& bus = *owned;
    session::SessionControl control(std::move(owned));
    QSignalSpy finished(&control, &session::SessionControl::finished);
    bus.hold();
    QVERIFY(control.request(Request::End, cases::kDefaultTimeoutMs));
    // The second press comes while the first call is with the service.
    QTRY_VERIFY_WITH_TIMEOUT(!bus.calls().isEmpty(), 5000);
    QVERIFY(control.pending());
    QVERIFY(!control.request(Request::Restart, cases::kDefaultTimeoutMs));
    QVERIFY(!control.request(Request::End, cases::kDefaultTimeoutMs));
    bus.release();
    QVERIFY2(finished.wait(5000), "the first request never finished");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.constFirst().constFirst().value<Outcome>(), expected);

    QVERIFY(!control.pending());
    QVERIFY(control.request(Request::Restart, cases::kDefaultTimeoutMs));
    QVERIFY2(finished.wait(5000), "the next request never finished");
    // A press that had been kept for later would show up here, as a call or an answer.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).constFirst().value<Outcome>(), expected);
    QCOMPARE(joined(bus.calls()), joined(calls));
}

void TestSessionOrder::userToldWhenNoBusAnswers_data() {
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("end") << quint32{ExitCode::EndWindows} << "Vornell could not end the session.";
    QTest::newRow("restart") << quint32{ExitCode::RestartWindows}
                             << "Vornell could not restart the computer.";
}

// The system's ExitWindows on the real transport, with both buses' addresses unusable (main()
// sees to that): the program's box says what could not be done, once the request is over.
void TestSessionOrder::userToldWhenNoBusAnswers() {
    QFETCH(quint32, code);
    QFETCH(QString, text);
    FakeDialogs dialogs;
    LinuxSystem system("/proc", &dialogs);
    QCOMPARE(system.ExitWindows(code, 0), 0);
    // Back at once: the box comes once the request is done.
    QCOMPARE(dialogs.shown.size(), std::size_t{0});
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown.size(), std::size_t{1}, 5000);
    const FakeDialogs::Box& box = dialogs.shown.back();
    QCOMPARE(box.text, text);
    QCOMPARE(box.style, MsgStyle::OkOnly);
    QCOMPARE(box.title, kProgramTitle);
}

int main(int argc, char** argv) {
    // Nothing here may reach a real bus, whatever a mistake would connect to.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "disabled:");
    QCoreApplication app(argc, argv);
    TestSessionOrder test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_session_order.moc"
