// How soon a running full-quality frame stops (an X display is needed): 20 frames of the demo
// volume (128 x 128 x 64) at 1024 x 1024 and step 0.01, each stopped 300 ms after it started;
// the latency is the time from the request to the end. Two levels: the ray caster alone
// (requestCancel on a frame cast by another thread, until generateImage returns), and the
// program's path (the "Abbrechen" command during a frame of the main dialog, until the dialog
// has its "High Quality" button back). Reported: median and maximum over the 20 frames.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QOpenGLWidget>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CMainDlg.h"
#include "Phantom.h"
#include "RayCaster.h"
#include "Resources.h"
#include "VolData.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 20;
constexpr auto kRunBeforeStop = std::chrono::milliseconds(300);

const std::string& phantomFile() {
    static const std::string path = [] {
        const std::string p = "/tmp/tessaron-bench-cancel-" +
                              std::to_string(QCoreApplication::applicationPid()) + ".dat";
        if (!writeVolumeFile(p, 128, 128, 64, generatePhantom(128, 128, 64))) std::abort();
        return p;
    }();
    return path;
}

void report(benchmark::State& state, std::vector<double> latenciesMs) {
    std::sort(latenciesMs.begin(), latenciesMs.end());
    const size_t n = latenciesMs.size();
    if (n == 0) return;
    const double median =
        n % 2 == 1 ? latenciesMs[n / 2] : 0.5 * (latenciesMs[n / 2 - 1] + latenciesMs[n / 2]);
    state.counters["median_ms"] = median;
    state.counters["max_ms"] = latenciesMs.back();
    state.counters["frames"] = double(n);
}

// Mode 1 nearest (one ray at a time) and mode 2 trilinear (packets of rays with the brick grid).
void BM_RayCasterCancel(benchmark::State& state) {
    VolData volume;
    if (!volume.loadFile(phantomFile())) std::abort();
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(&volume);
    caster->setImageSize(1024, 1024);
    caster->setStepSize(0.01f);
    caster->setMode(int(state.range(0)));
    caster->setTrilinear(state.range(0) == 2);
    std::vector<double> latencies;
    for (auto _ : state) {
        caster->clearCancel();
        std::thread frame([caster] { caster->generateImage(true); });
        std::this_thread::sleep_for(kRunBeforeStop);
        const Clock::time_point asked = Clock::now();
        caster->requestCancel();
        frame.join();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        if (!caster->wasCancelled()) state.SkipWithError("the frame ended before the request");
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, latencies);
    caster->clearCancel();
    RayCaster::destroyInstance();
}

void BM_DialogAbbrechen(benchmark::State& state) {
    auto dlg = std::make_unique<CMainDlg>();
    CWnd::setMainWnd(dlg.get());
    dlg->create();
    QOpenGLWidget* view = dlg->getOpenGLWnd().getGLWidget();
    if (!QTest::qWaitForWindowExposed(dlg->getFrame())) std::abort();
    for (int i = 0; i < 500 && !(view != nullptr && view->isValid()); ++i) QTest::qWait(10);
    if (!dlg->openFile(phantomFile())) std::abort();
    auto* rendering =
        qobject_cast<QAbstractButton*>(dlg->getRenderingGroup().getTitleBox().getSafeHwnd());
    rendering->click();
    qobject_cast<QComboBox*>(dlg->getDlgItem(IDC_IMAGE_SIZE)->getSafeHwnd())->setCurrentIndex(4);
    qobject_cast<QComboBox*>(dlg->getDlgItem(IDC_STEP_SIZE)->getSafeHwnd())->setCurrentIndex(0);
    auto* button = qobject_cast<QAbstractButton*>(dlg->getDlgItem(IDC_HIGH_QUALITY)->getSafeHwnd());
    QTest::qWait(200);
    std::vector<double> latencies;
    for (auto _ : state) {
        button->click();  // "High Quality"
        if (!QTest::qWaitFor([&] { return dlg->isFrameRunning(); }, 10000)) {
            state.SkipWithError("no frame started");
            break;
        }
        QTest::qWait(int(kRunBeforeStop.count()));
        const Clock::time_point asked = Clock::now();
        button->click();  // "Abbrechen"
        while (dlg->isFrameRunning() || button->text() != QStringLiteral("High Quality")) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, latencies);
    CWnd::setMainWnd(nullptr);
    dlg.reset();
    RayCaster::destroyInstance();
}

}  // namespace

BENCHMARK(BM_RayCasterCancel)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogAbbrechen)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "this benchmark needs an X display (DISPLAY is not set)\n");
        return 1;
    }
    COpenGLWnd::setDefaultSurfaceFormat();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(phantomFile().c_str());
    return 0;
}
