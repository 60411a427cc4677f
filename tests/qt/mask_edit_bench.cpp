// Timing of mask edits on a spectrum with its Masked Inverse open (2048 x
// 2048 unless told): from Mask Stop to both windows repainted with the new
// mask, the longest the interface thread was held meanwhile, the parts (the
// library's masked inverse, the mask, a repaint) alone, and the resident
// size after the image, FFT, Masked Inverse and one edit. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/tests/qt/mask_edit_bench [SIZE] [EDITS]
#include "workbench_support.h"

#include "selection.h"
#include "spectrum_edit.h"
#include "latest_worker.h"
#include "spectrum_overlay.h"
#include "test_env.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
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

// The process's resident size in MB, from /proc.
double residentMb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    return 0;
}

// A scroll area paints its contents on the viewport, so repaints have to be asked of that and not
// of the outer widget. The view's widget must be a scroll area, as the cast is not checked.
QWidget* viewportOf(CQuvoView* view) { return qobject_cast<QAbstractScrollArea*>(view->GetWidget())->viewport(); }

void row(const char* path, Timing t, const char* target) {
    std::printf("| %s | %.1f ms | %.1f ms | %s |\n", path, t.best, t.median, target);
}


// Runs the event loop until the masked inverse shows the newest mask, and
// gives the longest the interface thread was held meanwhile (ms): a timer
// that should fire every 5 ms measures the gaps between its shots.
double waitForMaskedInverse(double& heldMs) {
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, static_cast<double>(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    tick.start(5);
    LatestWorker::waitIdle();
    longest = std::max(longest, static_cast<double>(gap.nsecsElapsed()) / 1e6);
    heldMs = std::max(heldMs, longest);
    return longest;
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

    const int n = argc > 1 ? std::atoi(argv[1]) : 2048;
    const int edits = argc > 2 ? std::atoi(argv[2]) : 15;
    // A container's three planes: bytes, floats and complex elements.
    const double containerMb =
        static_cast<double>(n) * n * (sizeof(unsigned char) + sizeof(float) + sizeof(FComplex)) / (1024.0 * 1024.0);
    const double startMb = residentMb();
    CQuvoView* image = activeView();
    image->GetDocument()->docimg.addmember(noiseImage(n), frameOf(image)->GetSafeHwnd());
    grab(image);
    settle();
    const double imageMb = residentMb();
    command(ID_TOOLS_FFT);
    CQuvoView* spectrum = activeView();
    grab(spectrum);
    settle();
    const double fftMb = residentMb();
    command(ID_FILTER_MASKED_INVERSE);
    CQuvoView* masked = activeView();
    grab(masked);
    mainFrame()->MDIActivate(frameOf(spectrum));
    settle();
    const double maskedMb = residentMb();

    Selection* selection = Selection::of(spectrum->GetWidget());
    SpectrumOverlay* overlay = SpectrumOverlay::of(viewportOf(spectrum));
    if (!selection || !overlay || overlay->maskedFrame != masked->framehwnd) {
        std::fprintf(stderr, "the Masked Inverse is not open\n");
        return 1;
    }
    // Each edit stops another small ellipse, as a user stopping spots one by
    // one: from the command to both windows repainted with the new mask.
    const int c = n / 2;
    double held = 0, commandMs = 0;
    std::vector<double> times;
    double afterEditMb = 0, restMb = 0;
    for (int i = 0; i < edits; ++i) {
        QElapsedTimer t;
        t.start();
        selection->setArea(Selection::Area{Selection::Tool::ellipse, QRect(c + 60 + 20 * i, c - 40 + 7 * i, 9, 9)});
        mainFrame()->ExecuteCommand(ID_FILTER_MASK_STOP);
        commandMs = std::max(commandMs, static_cast<double>(t.nsecsElapsed()) / 1e6);
        waitForMaskedInverse(held);
        viewportOf(spectrum)->repaint();
        viewportOf(masked)->repaint();
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (i == 0) {
            settle();
            afterEditMb = residentMb();
            // Once the edits stop, the blocks kept for the next update go too.
            QElapsedTimer rest;
            rest.start();
            while (rest.elapsed() < 2500)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            restMb = residentMb();
        }
    }
    if (overlay->shapes().size() != static_cast<std::size_t>(edits)) {
        std::fprintf(stderr, "the edits did not reach the mask\n");
        return 1;
    }
    // Edits faster than the updates: each supersedes the one under way.
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 5; ++i) {
        selection->setArea(Selection::Area{Selection::Tool::ellipse, QRect(c - 200 - 20 * i, c + 30 + 7 * i, 9, 9)});
        mainFrame()->ExecuteCommand(ID_FILTER_MASK_STOP);
    }
    waitForMaskedInverse(held);
    const double burstMs = static_cast<double>(burst.nsecsElapsed()) / 1e6;
    const VBfns& shown = spectrum->GetDocument()->docimg.getmember(masked->framehwnd);
    const VBfns want = quvo::maskedInverse(
        quvo::Spectrum::of(spectrum->GetDocument()->docimg.getmember(spectrum->framehwnd)), overlay->mask(), "Masked");
    if (shown.getreal(n / 3, n / 5) != want.getreal(n / 3, n / 5)) {
        std::fprintf(stderr, "the masked inverse does not show the newest mask\n");
        return 1;
    }

    const Timing first{times.front(), times.front()};
    std::vector<double> rest(times.begin() + 1, times.end());
    std::sort(rest.begin(), rest.end());
    const Timing later{rest.empty() ? 0 : rest.front(), rest.empty() ? 0 : rest[rest.size() / 2]};
    const Timing inverse = timeMs(5, [&](int) {
        quvo::maskedInverse(quvo::Spectrum::of(spectrum->GetDocument()->docimg.getmember(spectrum->framehwnd)),
                            overlay->mask(), "Masked");
    });
    const Timing build = timeMs(5, [&](int) { quvo::buildMask(n, n, overlay->shapes()); });
    const quvo::SpectrumMask mask = overlay->mask();
    const Timing tint = timeMs(5, [&](int) { SpectrumOverlay::tintOf(overlay->state(), mask); });
    const Timing paint = timeMs(5, [&](int) {
        viewportOf(spectrum)->repaint();
        viewportOf(masked)->repaint();
    });

    std::printf("| path (%d x %d spectrum, Masked Inverse open) | fastest | median | target |\n", n, n);
    std::printf("|---|---|---|---|\n");
    row("the first mask edit: Mask Stop to both windows repainted with the new mask", first, "< 250 ms");
    row("each later edit", later, "< 250 ms");
    row("the library's masked inverse alone", inverse, "part");
    row("the mask built from its shapes alone", build, "part");
    row("its tint (a byte an element, read where the stops reach) alone", tint, "part");
    row("both windows repainted alone", paint, "part");
    std::printf("\nthe interface thread held at most %.1f ms while an update ran; a Mask Stop command itself at most %.1f ms\n",
                held, commandMs);
    std::printf("five edits at once, each superseding the last: %.1f ms to the newest mask shown\n", burstMs);
    std::printf("\nresident size (MB; one container of %d x %d = %.0f MB)\n", n, n, containerMb);
    std::printf("| stage | resident | above the start | in containers |\n|---|---|---|---|\n");
    const std::pair<const char*, double> stages[] = {
        {"the image", imageMb}, {"+ FFT", fftMb}, {"+ Masked Inverse", maskedMb}, {"+ one mask edit", afterEditMb},
        {"+ one mask edit, 2.5 s later", restMb}};
    for (const auto& [stage, mb] : stages)
        std::printf("| %s | %.0f | %.0f | %.2f |\n", stage, mb, mb - startMb, (mb - startMb) / containerMb);
    stop();
    return boxes().isEmpty() ? 0 : 2;
}
