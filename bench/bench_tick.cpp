// The once-a-second tick with the real /proc sources, the panel and the four editors existing.
// onTick only marks what changed; painting runs later from the event loop, so timing onTick
// alone is the work outside painting. BM_GaugePaint times that painting separately.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "BenchProgram.h"
#include "gauge/GaugeWindow.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/linux/ProcParse.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Label.h"
#include "toolkit/TimeFormat.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void countDialogs(benchmark::State& state, const BenchProgram& p) {
    state.counters["boxes"] = p.dialogs.shown;
    state.counters["beeps"] = p.system.beeps;
}

// The median, in microseconds, beside the mean that the library reports: one slow tick (a
// page fault, a preempted thread) should not hide what a typical tick costs.
void reportMedian(benchmark::State& state, std::vector<double>& seconds) {
    if (seconds.empty()) return;
    std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
    state.counters["median_us"] = seconds[seconds.size() / 2] * 1e6;
}

// Page faults so far: a tick that touches fresh memory pays for each.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The program has been running a while: the captions hold text, the first layout is done.
GaugeWindow& warmGauge(BenchProgram& p) {
    GaugeWindow& gauge = p.registry->Form1();
    gauge.onTick();
    BenchProgram::settle();
    return gauge;
}

template <typename Between>
void ticks(benchmark::State& state, BenchProgram& p, Between between) {
    GaugeWindow& gauge = warmGauge(p);
    std::vector<double> seconds;
    long faults = 0;
    for (auto _ : state) {
        between();
        const long faultsBefore = minorFaults();
        const auto start = Clock::now();
        gauge.onTick();
        const double s = secondsSince(start);
        faults += minorFaults() - faultsBefore;
        state.SetIterationTime(s);
        if (seconds.size() < 100000) seconds.push_back(s);
    }
    reportMedian(state, seconds);
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    countDialogs(state, p);
}

// Back to back; every tick reads /proc/stat afresh, as ticks a second apart do.
void BM_Tick(benchmark::State& state) {
    BenchProgram p;
    ticks(state, p, [&p] { p.system.freshCpuSource(); });
}
BENCHMARK(BM_Tick)->UseManualTime()->Unit(benchmark::kMicrosecond);

// As in the running program: ticks 300 ms apart, the event loop painting in between, caches
// as cold as a second's idling leaves them (a little warmer than that).
void BM_TickSpaced(benchmark::State& state) {
    BenchProgram p;
    ticks(state, p, [] {
        BenchProgram::settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
}
BENCHMARK(BM_TickSpaced)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

// The program's own sources, files kept open, with caches kept warm: the thread spins
// (rather than sleeps) until a CPU reading is due again, 260 ms after the last.
void BM_TickWarm(benchmark::State& state) {
    BenchProgram p;
    ticks(state, p, [] {
        const auto due = Clock::now() + std::chrono::milliseconds(260);
        while (Clock::now() < due) {
        }
    });
}
BENCHMARK(BM_TickWarm)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

// The two /proc readings alone, as BM_TickWarm's ticks make them: after 260 ms the kernel
// reads counters other processors have written meanwhile, so they cost more than back to back.
void BM_SourcesWarm(benchmark::State& state) {
    LinuxSystem s;
    s.GetFreeSystemResources(2);
    for (auto _ : state) {
        const auto due = Clock::now() + std::chrono::milliseconds(260);
        while (Clock::now() < due) {
        }
        const auto start = Clock::now();
        benchmark::DoNotOptimize(s.GetFreeSystemResources(1));
        benchmark::DoNotOptimize(s.GetFreeSystemResources(2));
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(BM_SourcesWarm)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

// The least a tick does: no alarms, no chime.
void BM_TickOptionsOff(benchmark::State& state) {
    BenchProgram p("[Options]\nEnableAlarm=0\nHourlyChime=0\n");
    ticks(state, p, [&p] { p.system.freshCpuSource(); });
}
BENCHMARK(BM_TickOptionsOff)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The pieces of a tick, to see where its time goes.
void BM_SourceMemory(benchmark::State& state) {
    LinuxSystem s;
    for (auto _ : state) benchmark::DoNotOptimize(s.GetFreeSystemResources(1));
}
BENCHMARK(BM_SourceMemory)->Unit(benchmark::kMicrosecond);

void BM_SourceCpu(benchmark::State& state) {
    for (auto _ : state) {
        LinuxSystem s;  // a fresh one reads /proc/stat instead of repeating its last value
        benchmark::DoNotOptimize(s.GetFreeSystemResources(2));
    }
}
BENCHMARK(BM_SourceCpu)->Unit(benchmark::kMicrosecond);

QByteArray slurp(const char* path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void BM_ParseMemInfo(benchmark::State& state) {
    const QByteArray text = slurp("/proc/meminfo");
    for (auto _ : state) benchmark::DoNotOptimize(proc::parseMemInfo(text));
}
BENCHMARK(BM_ParseMemInfo)->Unit(benchmark::kMicrosecond);

void BM_ParseStat(benchmark::State& state) {
    const QByteArray text = slurp("/proc/stat").left(1024);
    for (auto _ : state) benchmark::DoNotOptimize(proc::parseCpuTimes(text));
}
BENCHMARK(BM_ParseStat)->Unit(benchmark::kMicrosecond);

void BM_ClockRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(QDateTime::currentDateTime());
}
BENCHMARK(BM_ClockRead)->Unit(benchmark::kMicrosecond);

void BM_ClockFormat(benchmark::State& state) {
    const QTime t = QTime::currentTime();
    for (auto _ : state) benchmark::DoNotOptimize(timefmt::hhMmSs(t));
}
BENCHMARK(BM_ClockFormat)->Unit(benchmark::kMicrosecond);

// The painting a changed gauge costs, run from the event loop as it is after a tick.
void BM_GaugePaint(benchmark::State& state) {
    BenchProgram p;
    GaugeWindow& gauge = p.registry->Form1();
    int value = 40;
    for (auto _ : state) {
        value = value == 40 ? 41 : 40;
        gauge.Panel3D2->setFillPercent(value);
        gauge.Label3->setCaption(QStringLiteral("GDI - %1%").arg(value));
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_GaugePaint)->Unit(benchmark::kMicrosecond);

}  // namespace
