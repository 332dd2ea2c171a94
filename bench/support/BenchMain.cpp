#include <benchmark/benchmark.h>

#ifdef VELTARI_BENCH_GUI
#include <QGuiApplication>
#else
#include <QCoreApplication>
#endif

// The one main of the benchmarks that run inside a Qt application: the offscreen GUI one for those
// that draw, else the core one.
int main(int argc, char **argv)
{
#ifdef VELTARI_BENCH_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
