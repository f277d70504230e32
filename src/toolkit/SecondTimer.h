#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// A once-a-second timer that fires just after each wall-clock second begins, so every second
// gets exactly one tick; a plain 1000 ms interval drifts and then skips or doubles a second.
class SecondTimer : public QObject {
    Q_OBJECT
public:
    // msecsSinceEpoch reads the clock the boundaries are taken from.
    explicit SecondTimer(std::function<qint64()> msecsSinceEpoch, QObject* parent = nullptr);

    void start();
    void stop();
    bool isActive() const { return active_; }
    // Milliseconds until the next tick is due, or -1 when none is scheduled.
    int remainingTime() const { return timer_.remainingTime(); }
    // Milliseconds from the given time to just after the next second boundary.
    static int delayToNextSecond(qint64 msecsSinceEpoch);

signals:
    void timeout();

private:
    void fire();
    void arm();

    std::function<qint64()> clock_;
    QTimer timer_;
    bool active_ = false;
};
