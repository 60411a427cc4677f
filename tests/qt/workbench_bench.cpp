// Timings of the interactive paths on an 8192 x 8192 image in a 1500 x 1000
// view: a repaint at the fit scale, at 1:1 and enlarged, a pointer move and a
// double-click zoom; beside them the same repaints with a quarter of the view
// and with a 1024 x 1024 image, and the whole-image drawing of the registry
// that every repaint used to make. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/tests/qt/workbench_bench
#include "workbench_support.h"

#include "msgbox.h"
#include "test_env.h"
#include "zoom_steps.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace wb;

namespace {

struct Timing {
    double best;
    double median;
};

// Fastest and median time of one call in milliseconds: the machine is shared,
// so the fastest run is the one least disturbed.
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
    return {times.front(), times[times.size() / 2]};
}

VBfns noiseImage(int n) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n) * n);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    return VBfns(Image(n, n, bytes.data(), "bench"));
}

QWidget* viewportOf(CQuvoView* view) { return qobject_cast<QAbstractScrollArea*>(view->GetWidget())->viewport(); }

void setViewport(CQuvoView* view, int w, int h) {
    QMdiSubWindow* sub = frameOf(view)->subWindow();
    for (int i = 0; i < 3; ++i) {
        sub->resize(sub->size() - viewportOf(view)->size() + QSize(w, h));
        settle();
    }
}

void row(const char* path, Timing t, const char* target) {
    std::printf("| %s | %.2f ms | %.2f ms | %s |\n", path, t.best, t.median, target);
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

    const int n = 8192;
    CQuvoView* view = activeView();
    CMDIChildWnd* frame = frameOf(view);
    view->GetDocument()->docimg.addmember(noiseImage(n), frame->GetSafeHwnd());
    setViewport(view, 1500, 1000);
    QWidget* viewport = viewportOf(view);
    viewport->repaint();
    settle();
    const QSize vp = viewport->size();

    command(ID_VIEW_FIT);
    const std::string fitScale = zoom::percent(view->scale());
    const Timing paintFit = timeMs(30, [&](int) { viewport->repaint(); });
    view->setScale({1, 4});
    view->ScrollToPosition(CPoint(1000, 1000));
    const Timing paintQuarterScale = timeMs(30, [&](int) { viewport->repaint(); });
    view->setScale({1, 2});
    const Timing paintHalfScale = timeMs(30, [&](int) { viewport->repaint(); });
    view->setScale({1, 1});
    view->ScrollToPosition(CPoint(3000, 3000));
    const Timing paintOne = timeMs(30, [&](int) { viewport->repaint(); });
    view->setScale({4, 1});
    const Timing paintFour = timeMs(30, [&](int) { viewport->repaint(); });
    view->setScale({1, 1});
    const Timing move = timeMs(2000, [&](int i) { mouseMove(view, 10 + i % 1400, 10 + (i * 7) % 900); });
    if (mainFrame()->posmode != 0 || view->imgx != n) {
        std::fprintf(stderr, "the pointer did not read the large image\n");
        return 1;
    }

    // The same at a quarter of the view: paint cost follows the view.
    setViewport(view, vp.width() / 2, vp.height() / 2);
    const QSize quarter = viewport->size();
    const Timing paintQuarter = timeMs(30, [&](int) { viewport->repaint(); });

    // The registry's own drawing of the whole image, as every repaint made it
    // before the view drew only its visible part.
    QImage target(1500, 1000, QImage::Format_RGB32);
    const Timing whole = timeMs(5, [&](int) {
        QPainter painter(&target);
        CQtDC dc(&painter);
        view->GetDocument()->docimg.render(&dc, frame->GetSafeHwnd());
    });

    command(ID_TOOLS_ZOOM);
    const Timing zoomClick = timeMs(50, [&](int i) { doubleClick(view, 40 + i * 13 % 600, 40 + i * 17 % 400); });

    // A 1024 x 1024 image at 1:1 in the same 1500 x 1000 view.
    setViewport(view, vp.width(), vp.height());
    view->GetDocument()->docimg.addmember(noiseImage(1024), frame->GetSafeHwnd());
    viewport->repaint();
    const Timing paintSmall = timeMs(30, [&](int) { viewport->repaint(); });

    std::printf("| path (%d x %d image, %d x %d view unless said) | fastest | median | target |\n", n, n, vp.width(),
                vp.height());
    std::printf("|---|---|---|---|\n");
    const std::string fitRow = "repaint at the fit scale (" + fitScale + ")";
    row(fitRow.c_str(), paintFit, "< 30 ms");
    row("repaint at 1:4 (every element averaged)", paintQuarterScale, "< 30 ms");
    row("repaint at 1:2", paintHalfScale, "< 30 ms");
    row("repaint at 1:1", paintOne, "< 30 ms");
    row("repaint at 4:1", paintFour, "< 30 ms");
    const std::string quarterRow =
        "repaint at 1:1, " + std::to_string(quarter.width()) + " x " + std::to_string(quarter.height()) + " view";
    row(quarterRow.c_str(), paintQuarter, "about a quarter of 1:1");
    row("repaint at 1:1, 1024 x 1024 image", paintSmall, "about 1:1 on 8192²");
    row("pointer move (readout fields and exact text)", move, "< 1 ms");
    row("double-click zoom (256 x 256 enlargement registered)", zoomClick, "< 20 ms");
    row("whole-image drawing through the registry (the former repaint)", whole, "peer");
    stop();
    return boxes().isEmpty() ? 0 : 2;
}
