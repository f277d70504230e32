#include "toolkit/SecondTimer.h"

namespace {
// Far enough past the boundary that a timer firing a little early still lands in the new second.
constexpr int kMarginMs = 5;
}  // namespace

SecondTimer::SecondTimer(std::function<qint64()> msecsSinceEpoch, QObject* parent)
    : QObject(parent), clock_(std::move(msecsSinceEpoch)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SecondTimer::fire);
}

void SecondTimer::start() {
    active_ = true;
    arm();
}

void SecondTimer::stop() {
    active_ = false;
    timer_.stop();
}

int SecondTimer::delayToNextSecond(qint64 msecsSinceEpoch) {
    const qint64 into = ((msecsSinceEpoch % 1000) + 1000) % 1000;
    return static_cast<int>(1000 - into) + kMarginMs;
}

void SecondTimer::arm() {
    timer_.start(delayToNextSecond(clock_()));
}

void SecondTimer::fire() {
    if (!active_) return;
    // Armed again before the tick runs: a slow tick (or a modal box in it) must not stop the
    // clock.
    arm();
    emit timeout();
}
