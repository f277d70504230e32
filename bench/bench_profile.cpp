// The settings file's reader and writer against the file's size. A read stops at its answer,
// so a key near the start should cost the same in any file and one near the end grow with the
// bytes before it; a write rewrites the whole file, so it grows with the file.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <array>

#include "platform/linux/ProfileFile.h"

namespace {

// A settings file of about the given size: [Options] first, filler sections with ordinary
// entries, [Alarms] last.
QByteArray settingsOfSize(qsizetype bytes) {
    QByteArray text = "[Options]\nAlwaysOnTop=0\nShowDateAndTime=1\nEnableAlarm=1\nHourlyChime=1\n";
    const QByteArray tail =
        "[Alarms]\nAlarm1Time=07:30 AM\nAlarm1Message=tea\nAlarm1Enabled=1\nAlarm4Enabled=1\n";
    for (int n = 0; text.size() + tail.size() < bytes; ++n) {
        text += "[Filler" + QByteArray::number(n) + "]\n";
        for (int k = 0; k < 8 && text.size() + tail.size() < bytes; ++k)
            text += "Key" + QByteArray::number(k) + "=a value of ordinary length\n";
    }
    return text + tail;
}

struct SettingsFile {
    explicit SettingsFile(qsizetype bytes) : path(QFile::encodeName(dir.path()) + "/vornell.ini") {
        QFile f(QFile::decodeName(path));
        if (f.open(QIODevice::WriteOnly)) f.write(settingsOfSize(bytes));
        size = f.size();
    }
    QTemporaryDir dir;
    QByteArray path;
    qint64 size = 0;
};

void read(benchmark::State& state, QStringView section, QStringView key) {
    const SettingsFile file(state.range(0));
    std::array<QChar, 255> buffer{};
    for (auto _ : state) {
        const int n = profile::readString(section, key, u" ", buffer.data(), 255, file.path);
        if (n != 1) state.SkipWithError("entry not found");
        benchmark::DoNotOptimize(buffer);
    }
    state.SetComplexityN(file.size);
    state.counters["bytes"] = static_cast<double>(file.size);
}

void BM_ProfileReadFirst(benchmark::State& state) {
    read(state, u"Options", u"AlwaysOnTop");
}
void BM_ProfileReadLast(benchmark::State& state) {
    read(state, u"Alarms", u"Alarm4Enabled");
}

// Each write changes the value, so the file is really rewritten (an unchanged value is not).
void BM_ProfileWrite(benchmark::State& state) {
    const SettingsFile file(state.range(0));
    bool on = false;
    for (auto _ : state) {
        on = !on;
        if (profile::writeString(u"Alarms", u"Alarm4Enabled", on ? u"0" : u"1", file.path) != 1)
            state.SkipWithError("write failed");
    }
    state.SetComplexityN(file.size);
    state.counters["bytes"] = static_cast<double>(file.size);
}

// The same value again: read and compared, nothing written.
void BM_ProfileWriteUnchanged(benchmark::State& state) {
    const SettingsFile file(state.range(0));
    for (auto _ : state) {
        if (profile::writeString(u"Alarms", u"Alarm4Enabled", u"1", file.path) != 1)
            state.SkipWithError("write failed");
    }
    state.SetComplexityN(file.size);
    state.counters["bytes"] = static_cast<double>(file.size);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const long long kib : {1LL, 100LL, 1024LL, 10240LL}) b->Arg(kib * 1024);
    b->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
}

BENCHMARK(BM_ProfileReadFirst)->Apply(sizes);
BENCHMARK(BM_ProfileReadLast)->Apply(sizes);
BENCHMARK(BM_ProfileWrite)->Apply(sizes);
BENCHMARK(BM_ProfileWriteUnchanged)->Apply(sizes);

}  // namespace
