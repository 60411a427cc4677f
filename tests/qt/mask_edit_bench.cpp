// Timing of one mask edit on a 2048 x 2048 spectrum with its Masked Inverse
// open: the stop shape added, the mask rebuilt, the image transformed back
// and both windows repainted. Beside it the parts: the library's masked
// inverse alone and a repaint of the two windows alone. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/tests/qt/mask_edit_bench
#include "workbench_support.h"

#include "selection.h"
#include "spectrum_edit.h"
#include "spectrum_overlay.h"
#include "test_env.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace wb;

namespace {

// Both figures are in milliseconds and come from the same sorted list of runs in timeMs.
struct Timing {
    double best;
    double median;
};

// Calls f once per run with the run's index, so a callback can do different work each time, and
// times each call by itself. At least one run is required, since the results are read from the
// list without a check for empty.
template <class F>
Timing timeMs(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f(i);
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With 15 runs the median is times[7], seven runs on either side; an even count takes the
    // upper of the two middle values.
    return {times.front(), times[times.size() / 2]};
}

VBfns noiseImage(int n) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n) * n);
    // A multiplicative hash of the index gives the same noise on every run. The cast keeps bits 24
    // to 31 of the product: index 1 gives 0x9E, index 2 gives 0x3C.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    return VBfns(Image(n, n, bytes.data(), "bench"));
}

// A scroll area paints its contents on the viewport, so repaints have to be asked of that and not
// of the outer widget. The view's widget must be a scroll area, as the cast is not checked.
QWidget* viewportOf(CQuvoView* view) { return qobject_cast<QAbstractScrollArea*>(view->GetWidget())->viewport(); }

void row(const char* path, Timing t, const char* target) {
    std::printf("| %s | %.1f ms | %.1f ms | %s |\n", path, t.best, t.median, target);
}

}  // namespace

int main(int argc, char** argv) {
    prepareTestEnvironment();
    QApplication app(argc, argv);
    AfxInstallFramework();
    installBoxRecorder();
    if (!start())
        return 1;
    mainFrame()->mainWindow()->resize(1800, 1400);
    settle();

    const int n = 2048;
    CQuvoView* image = activeView();
    image->GetDocument()->docimg.addmember(noiseImage(n), frameOf(image)->GetSafeHwnd());
    grab(image);
    command(ID_TOOLS_FFT);
    CQuvoView* spectrum = activeView();
    grab(spectrum);
    command(ID_FILTER_MASKED_INVERSE);
    CQuvoView* masked = activeView();
    grab(masked);
    // Opening the Masked Inverse made its window the active one; the stop commands below are meant
    // for the spectrum, so that is activated again.
    mainFrame()->MDIActivate(frameOf(spectrum));
    settle();

    Selection* selection = Selection::of(spectrum->GetWidget());
    SpectrumOverlay* overlay = SpectrumOverlay::of(viewportOf(spectrum));
    if (!selection || !overlay || overlay->maskedFrame != masked->framehwnd) {
        std::fprintf(stderr, "the Masked Inverse is not open\n");
        return 1;
    }
    // Each edit stops another small ellipse, as a user stopping spots one by one.
    const Timing edit = timeMs(15, [&](int i) {
        // The 9 x 9 ellipses step 20 right and 7 down, so no two overlap; the last starts at
        // (1380, 1098).
        selection->setArea(Selection::Area{Selection::Tool::ellipse, QRect(1100 + 20 * i, 1000 + 7 * i, 9, 9)});
        command(ID_FILTER_MASK_STOP);
        // repaint() paints before it returns, whereas update() would only queue the work and leave
        // it outside the timed span.
        viewportOf(spectrum)->repaint();
        viewportOf(masked)->repaint();
    });
    // One shape per run is expected; fewer would mean that some of the timed commands did nothing.
    if (overlay->shapes().size() != 15) {
        std::fprintf(stderr, "the edits did not reach the mask\n");
        return 1;
    }
    // The parts are timed after the edits, so they work on the full mask of 15 shapes, while the
    // edits above saw it grow from one shape to 15.
    const Timing inverse =
        timeMs(15, [&](int) { quvo::maskedInverse(quvo::Spectrum::of(spectrum->GetDocument()->docimg.getmember(spectrum->framehwnd)), overlay->mask(), "Masked"); });
    const Timing build = timeMs(15, [&](int) { quvo::buildMask(n, n, overlay->shapes()); });
    const Timing paint = timeMs(15, [&](int) {
        viewportOf(spectrum)->repaint();
        viewportOf(masked)->repaint();
    });

    std::printf("| path (%d x %d spectrum, Masked Inverse open) | fastest | median | target |\n", n, n);
    std::printf("|---|---|---|---|\n");
    row("one mask edit: Mask Stop, mask rebuilt, image transformed back, both windows repainted", edit, "< 200 ms");
    row("the library's masked inverse alone", inverse, "part");
    row("the mask built from its 15 shapes alone", build, "part");
    row("both windows repainted alone", paint, "part");
    stop();
    // Status 2 tells a run that raised message boxes from a failed setup or edit, which returns 1.
    return boxes().isEmpty() ? 0 : 2;
}
