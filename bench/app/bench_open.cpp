// Opening the 256 x 256 x 128 demo volume (an X display is needed): the dialog's open path from
// the load to the first slice drawn (loadFile, editor reset, title, hand-over of the volume,
// slice images, the panel, the slice texture and the view's paint of the slice) next to the
// plain loadFile of the same file into a VolData of its own. Compare the pair of one run.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLWidget>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "CMainDlg.h"
#include "Phantom.h"
#include "VolData.h"

namespace {

// The demo volume in a file of its own, written once.
const std::string& phantomFile() {
    static const std::string path = [] {
        const std::string p = "/tmp/tessaron-bench-open-" +
                              std::to_string(QCoreApplication::applicationPid()) + ".dat";
        if (!writeVolumeFile(p, 256, 256, 128, generatePhantom(256, 256, 128))) std::abort();
        return p;
    }();
    return path;
}

void BM_PlainLoadFile(benchmark::State& state) {
    const std::string& path = phantomFile();
    VolData volume;
    for (auto _ : state) {
        if (!volume.loadFile(path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(volume.getDimZ());
    }
}

void BM_DialogOpenToFirstSlice(benchmark::State& state) {
    const std::string& path = phantomFile();
    auto dlg = std::make_unique<CMainDlg>();
    CWnd::setMainWnd(dlg.get());
    dlg->create();
    QOpenGLWidget* view = dlg->getOpenGLWnd().getGLWidget();
    if (!QTest::qWaitForWindowExposed(dlg->getFrame())) std::abort();
    for (int i = 0; i < 500 && !(view != nullptr && view->isValid()); ++i) QTest::qWait(10);
    if (view == nullptr || !view->isValid()) std::abort();
    ViewRenderer& renderer = dlg->getOpenGLWnd().getViewRenderer();
    for (auto _ : state) {
        // The open command from the load on, then the paint that shows the first slice.
        if (!dlg->openFile(path)) state.SkipWithError("open failed");
        dlg->getOpenGLWnd().OnPaint();
        glFinish();
        if (renderer.getRedrawPending()) state.SkipWithError("the slice was not drawn");
    }
    CWnd::setMainWnd(nullptr);
}

}  // namespace

BENCHMARK(BM_PlainLoadFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DialogOpenToFirstSlice)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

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
