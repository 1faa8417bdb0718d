// The settings panel's drawing paths on the real main dialog (an X display is needed): the slice
// path per axis (setSlice, updateSliceTexture and the draw of a 256 x 256 slice), preview frames
// (128 x 128, step 10, each mode) and full-quality frames (512 x 512, step 0.5 and 0.25,
// composite and maximum intensity, trilinear) through the dialog's handlers and the view's paint
// step, each next to the same frame cast as tessaron-render casts it (the ray caster alone, no
// OpenGL, no progress), and one repaint of the window with its OpenGL view. Compare the pairs of
// one run; the machine's neighbours make single figures noisy, so repeat
// (--benchmark_repetitions=10 --benchmark_enable_random_interleaving=true) and compare minima.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLWidget>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <memory>
#include <string>

#include "CComboBox.h"
#include "CMainDlg.h"
#include "CProgressCtrl.h"
#include "Phantom.h"
#include "RayCaster.h"
#include "Resources.h"
#include "VolData.h"
#include "WinDefs.h"

namespace {

constexpr int kDimX = 256;
constexpr int kDimY = 256;
constexpr int kDimZ = 128;

// The program's dialog with the phantom loaded, made once for all benchmarks.
struct Program {
    std::unique_ptr<CMainDlg> dlg;
    std::string path;

    Program() {
        path = "/tmp/tessaron-bench-settings-" +
               std::to_string(QCoreApplication::applicationPid()) + ".dat";
        writeVolumeFile(path, kDimX, kDimY, kDimZ, generatePhantom(kDimX, kDimY, kDimZ));
        dlg = std::make_unique<CMainDlg>();
        CWnd::setMainWnd(dlg.get());
        dlg->create();
        if (!QTest::qWaitForWindowExposed(dlg->getFrame())) std::abort();
        QOpenGLWidget* view = dlg->getOpenGLWnd().getGLWidget();
        for (int i = 0; i < 500 && !(view != nullptr && view->isValid()); ++i) QTest::qWait(10);
        if (view == nullptr || !view->isValid() || !dlg->openFile(path)) {
            std::fprintf(stderr, "cannot open the phantom in the dialog\n");
            std::abort();
        }
        std::remove(path.c_str());
        paint();
    }
    ~Program() { CWnd::setMainWnd(nullptr); }

    // The view's paint step, run now, and the GL work finished.
    void paint() {
        dlg->getOpenGLWnd().OnPaint();
        glFinish();
    }
    void showSlices() {
        CCheckableGroupBox& slices = dlg->getSlicesGroup();
        slices.setTitleCheck(BST_CHECKED);
        dlg->getRenderingGroup().setTitleCheck(BST_UNCHECKED);
        dlg->OnSlicesGroup();
        paint();
    }
    void showRendering() {
        dlg->getRenderingGroup().setTitleCheck(BST_CHECKED);
        dlg->getSlicesGroup().setTitleCheck(BST_UNCHECKED);
        dlg->OnRenderingGroup();
        paint();
    }
    void chooseMode(int mode) {
        if (mode == 1) dlg->OnFirstHit();
        if (mode == 2) dlg->OnMaxIntensity();
        if (mode == 3) dlg->OnComposite();
    }
    void chooseItem(int comboId, const char* text) {
        auto* combo = dlg->getDlgItemAs<CComboBox>(comboId);
        for (int i = 0; i < combo->getCount(); ++i) {
            if (combo->getLBText(i) == text) combo->setCurSel(i);
        }
    }
    void setTrilinear(bool on) {
        dlg->checkDlgButton(1027, on ? BST_CHECKED : BST_UNCHECKED);
        dlg->OnTrilinearFilter();
    }
};

Program& program() {
    static Program p;
    return p;
}

// Under the grey ramp every density is opaque and a composite ray ends at its first sample; this
// transfer function lets the rays cross skin and brain before the skull.
void setTransferFunction(Program& p, int mode) {
    VolData& volume = p.dlg->getVolData();
    if (mode != 3) {
        volume.setGreyRamp(0, 4095);
        return;
    }
    ControlPoint points[4];
    const int densities[4] = {900, 1100, 1950, 3000};
    const float alphas[4] = {0.0f, 0.02f, 0.1f, 0.9f};
    for (int i = 0; i < 4; ++i) {
        points[i].density = densities[i];
        points[i].alpha = alphas[i];
        points[i].colour = 0x80A0E0;
    }
    volume.buildTransferTable(0, 4095, points, 4);
}

const char* const kSteps[] = {"0.50", "0.25"};

// --- Slice path: what one X, Y or Z key step costs.
void BM_SlicePath(benchmark::State& state) {
    Program& p = program();
    setTransferFunction(p, 1);
    p.showSlices();
    const int axis = int(state.range(0));
    const int count = axis == 1 ? kDimZ : axis == 2 ? kDimX : kDimY;
    ViewRenderer& renderer = p.dlg->getOpenGLWnd().getViewRenderer();
    int index = 0;
    for (auto _ : state) {
        renderer.setSlice(index, axis);
        renderer.updateSliceTexture();
        renderer.requestRedraw(false);
        p.paint();
        index = (index + 1) % count;
    }
    state.SetLabel(axis == 1 ? "XY" : axis == 2 ? "YZ" : "XZ");
}
BENCHMARK(BM_SlicePath)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

// --- Preview frames: the dialog's path (request, paint step, display) and the cast alone.
void BM_PreviewDialog(benchmark::State& state) {
    Program& p = program();
    p.showRendering();
    p.setTrilinear(false);
    p.chooseMode(int(state.range(0)));
    setTransferFunction(p, int(state.range(0)));
    ViewRenderer& renderer = p.dlg->getOpenGLWnd().getViewRenderer();
    for (auto _ : state) {
        renderer.requestRedraw(false);
        p.paint();
    }
}
BENCHMARK(BM_PreviewDialog)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewCast(benchmark::State& state) {
    Program& p = program();
    p.showRendering();
    p.setTrilinear(false);
    p.chooseMode(int(state.range(0)));
    setTransferFunction(p, int(state.range(0)));
    RayCaster* caster = RayCaster::instance();
    caster->setImageSize(128, 128);
    caster->setStepSize(10.0f);
    for (auto _ : state) caster->generateImage(false);
}
BENCHMARK(BM_PreviewCast)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Full-quality frames: "High Quality" with 512, the step and the mode, trilinear, with the
// progress bar and label of the dialog; next to the cast of the same settings.
void setUpHighQuality(Program& p, const benchmark::State& state) {
    setTransferFunction(p, int(state.range(0)));
    p.showRendering();
    p.setTrilinear(true);
    p.chooseMode(int(state.range(0)));
    p.chooseItem(1036, "512");
    p.chooseItem(1035, kSteps[state.range(1)]);
}

void BM_HighQualityDialog(benchmark::State& state) {
    Program& p = program();
    setUpHighQuality(p, state);
    for (auto _ : state) {
        p.dlg->OnHighQuality();
        p.paint();
    }
}
BENCHMARK(BM_HighQualityDialog)
    ->ArgsProduct({{2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HighQualityCast(benchmark::State& state) {
    Program& p = program();
    setUpHighQuality(p, state);
    p.dlg->OnHighQuality();  // size, mode and step to the caster, as tessaron-render sets them
    p.showRendering();       // the preview of the switch; drops the request
    p.dlg->OnHighQuality();
    RayCaster* caster = RayCaster::instance();
    for (auto _ : state) caster->generateImage(false);
}
BENCHMARK(BM_HighQualityCast)
    ->ArgsProduct({{2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- One repaint of the window during a frame: the progress bar's range changes and the bar
// repaints at once (the whole window is composed again, view included).
void BM_ProgressRepaint(benchmark::State& state) {
    Program& p = program();
    p.showRendering();
    auto* bar = p.dlg->getDlgItemAs<CProgressCtrl>(IDC_PROGRESS);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(300);
        state.ResumeTiming();
        bar->setRange(0, 100 + (++n % 2));
        bar->redrawWindow();
    }
}
BENCHMARK(BM_ProgressRepaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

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
    return 0;
}
