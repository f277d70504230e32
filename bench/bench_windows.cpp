// Building each window from its design and running its load step, as a reference to a closed
// window does. The closing and deleting of the previous one is outside the timed part.
#include <benchmark/benchmark.h>

#include <chrono>

#include "BenchProgram.h"
#include "about/AboutBox.h"
#include "alarms/AlarmEditor.h"
#include "gauge/GaugeWindow.h"
#include "panel/ControlPanel.h"
#include "toolkit/SecondTimer.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Get>
void creation(benchmark::State& state, Get get) {
    BenchProgram p;
    WindowRegistry& reg = *p.registry;
    for (auto _ : state) {
        reg.close(get(reg));
        BenchProgram::settle();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(&get(reg));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_CreatePanel(benchmark::State& state) {
    creation(state, [](WindowRegistry& r) -> Form& { return r.Form2(); });
}
BENCHMARK(BM_CreatePanel)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CreateAlarmEditor(benchmark::State& state) {
    creation(state, [](WindowRegistry& r) -> Form& { return r.alarmEditor(1); });
}
BENCHMARK(BM_CreateAlarmEditor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CreateAboutBox(benchmark::State& state) {
    creation(state, [](WindowRegistry& r) -> Form& { return r.aboutbox(); });
}
BENCHMARK(BM_CreateAboutBox)->UseManualTime()->Unit(benchmark::kMillisecond);

// The gauge window's load step applies the stored options through the panel, which it then
// closes: the panel is built again, untimed, before each creation.
void BM_CreateGauge(benchmark::State& state) {
    BenchProgram p;
    WindowRegistry& reg = *p.registry;
    for (auto _ : state) {
        reg.close(reg.Form1());
        reg.Form2();
        BenchProgram::settle();
        const auto start = Clock::now();
        GaugeWindow& gauge = reg.Form1();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        gauge.Timer1->stop();
    }
}
BENCHMARK(BM_CreateGauge)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole start-up sequence in process: panel and editors built and centred, the gauge
// window built, loaded and shown, and the first painting done.
void BM_StartUp(benchmark::State& state) {
    BenchSystem system;
    system.writeSettingsFile(kBusySettings);
    CountingDialogs dialogs;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto registry = std::make_unique<WindowRegistry>(system.services(dialogs));
        registry->startUp();
        BenchProgram::settle();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        registry.reset();
        BenchProgram::settle();
    }
}
BENCHMARK(BM_StartUp)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
