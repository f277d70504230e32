// The once-a-second timer: where it arms, and that a tick which takes its time does not stop it.
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "toolkit/SecondTimer.h"

class SecondTimerTest : public QObject {
    Q_OBJECT
private slots:
    void armsForNextBoundary_data();
    void armsForNextBoundary();
    void rearmsBeforeTheTickRuns();
    void stopFromTheTickEndsTicking();
};

void SecondTimerTest::armsForNextBoundary_data() {
    QTest::addColumn<qint64>("now");
    QTest::addColumn<int>("delay");
    QTest::newRow("on the boundary") << qint64(5000) << 1005;
    QTest::newRow("just after") << qint64(5001) << 1004;
    QTest::newRow("just before") << qint64(5999) << 6;
    QTest::newRow("mid second") << qint64(1'700'000'000'500) << 505;
}

void SecondTimerTest::armsForNextBoundary() {
    QFETCH(qint64, now);
    QFETCH(int, delay);
    QCOMPARE(SecondTimer::delayToNextSecond(now), delay);
    // Wherever it starts, the tick lands in the next second, never in the same one.
    QCOMPARE((now + delay) / 1000, now / 1000 + 1);

    // Started, it waits for that boundary of its own clock, not of the machine's.
    SecondTimer timer([now] { return now; });
    QCOMPARE(timer.remainingTime(), -1);
    timer.start();
    const int remaining = timer.remainingTime();
    // Some slack below for a busy machine between the two calls.
    QVERIFY2(remaining <= delay && remaining > delay - 400, qPrintable(QString::number(remaining)));
}

// A tick that waits (a modal box, or any slow slot) must find the next tick already scheduled,
// or the clock would stand still until it returns.
void SecondTimerTest::rearmsBeforeTheTickRuns() {
    // Just before a boundary, so each tick is due 6 ms after it is armed.
    SecondTimer timer([] { return qint64(5999); });
    int ticks = 0;
    int remainingInFirstTick = -2;
    int ticksWhileFirstWaits = -1;
    connect(&timer, &SecondTimer::timeout, this, [&] {
        if (++ticks > 1) return;
        remainingInFirstTick = timer.remainingTime();
        QEventLoop wait;
        connect(&timer, &SecondTimer::timeout, &wait, &QEventLoop::quit);
        QTimer::singleShot(2000, &wait, &QEventLoop::quit);  // gives up when no tick comes
        wait.exec();
        ticksWhileFirstWaits = ticks - 1;
    });

    timer.start();
    QTRY_VERIFY(ticksWhileFirstWaits >= 0);
    timer.stop();
    QVERIFY2(remainingInFirstTick >= 0 && remainingInFirstTick <= 6,
             qPrintable(QString::number(remainingInFirstTick)));
    QCOMPARE(ticksWhileFirstWaits, 1);
}

// Armed before the tick runs, so a tick that stops the timer has to undo that arming.
void SecondTimerTest::stopFromTheTickEndsTicking() {
    SecondTimer timer([] { return qint64(5999); });
    QSignalSpy ticks(&timer, &SecondTimer::timeout);
    connect(&timer, &SecondTimer::timeout, &timer, &SecondTimer::stop);

    timer.start();
    QVERIFY(ticks.wait(2000));
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.remainingTime(), -1);
    QTest::qWait(50);  // several 6 ms periods
    QCOMPARE(ticks.count(), 1);
}

QTEST_GUILESS_MAIN(SecondTimerTest)
#include "test_secondtimer.moc"
