// Timings of the interactive paths on a 4096 x 4096 image: a pointer move, a
// repaint of the view and a double-click zoom. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/tests/qt/workbench_bench
#include "workbench_support.h"

#include "msgbox.h"
#include "test_env.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace wb;

namespace {

// Median time of one call in milliseconds.
template <class F>
double medianMs(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f(i);
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    prepareTestEnvironment();
    QApplication app(argc, argv);
    AfxInstallFramework();
    installBoxRecorder();
    if (!start())
        return 1;

    const int n = 4096;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n) * n);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    const VBfns big(Image(n, n, bytes.data(), "bench"));

    CQuvoView* view = activeView();
    CMDIChildWnd* frame = frameOf(view);
    frame->subWindow()->resize(1000, 800);
    view->GetDocument()->docimg.addmember(big, frame->GetSafeHwnd());
    auto* viewport = qobject_cast<QAbstractScrollArea*>(view->GetWidget())->viewport();
    viewport->repaint();
    settle();

    const double move = medianMs(2000, [&](int i) { mouseMove(view, 10 + i % 900, 10 + (i * 7) % 700); });
    if (mainFrame()->posmode != 0 || view->imgx != n) {
        std::fprintf(stderr, "the pointer did not read the large image\n");
        return 1;
    }
    const double paint = medianMs(30, [&](int) { viewport->repaint(); });
    command(ID_TOOLS_ZOOM);
    const double zoom = medianMs(50, [&](int i) { doubleClick(view, 40 + i * 13 % 900, 40 + i * 17 % 700); });

    std::printf("| path (4096 x 4096 image, %d x %d view) | median | target |\n", viewport->width(),
                viewport->height());
    std::printf("|---|---|---|\n");
    std::printf("| pointer move | %.3f ms | < 1 ms |\n", move);
    std::printf("| repaint | %.1f ms | < 50 ms |\n", paint);
    std::printf("| double-click zoom | %.2f ms | < 20 ms |\n", zoom);
    stop();
    return boxes().isEmpty() ? 0 : 2;
}
