// Benchmarks need a QApplication; windows are built on the offscreen platform unless the
// caller chose another.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "BenchProgram.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornell"));
    QApplication::setQuitOnLastWindowClosed(false);
    applyProgramFont();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
