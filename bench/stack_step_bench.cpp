// The next frame of a stack in the workbench, from the key to the painted
// picture: the file is opened from the command line as a user would, "." is
// pressed on the main window (through its shortcut, as a user presses it),
// and the clock stops when the stack window's view has finished painting
// the new frame; with a spectrum of the stack window open beside it
// (Process > FFT, which follows the frame), the time to that window's paint
// too. Each row gives the fastest and the median of the steps.
//
//   QT_QPA_PLATFORM=offscreen build/bench/stack_step_bench FILE [STEPS]
//
// FILE is a stack of at least STEPS + 1 frames (default 10 steps); the
// steps run forward from the first frame, then back.
#include "bench_workbench.h"
#include "command_runner.h"
#include "mainfrm.h"
#include "quvo.h"
#include "quvodoc.h"
#include "quvoview.h"
#include "resource.h"

#include "msgbox.h"
#include "worker_pool.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {


QWidget* viewportOf(CMDIChildWnd* frame) {
    CQuvoView* view = viewOf(frame);
    auto* area = view ? qobject_cast<QAbstractScrollArea*>(view->GetWidget()) : nullptr;
    return area ? area->viewport() : nullptr;
}

// The time at which a widget last finished painting: the paint is run
// inside the filter, so that the clock is read after it.
class PaintEnd : public QObject {
public:
    PaintEnd(QWidget* w, const QElapsedTimer& clock) : widget_(w), clock_(clock) { w->installEventFilter(this); }
    double endedMs = -1;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != widget_ || e->type() != QEvent::Paint || inside_)
            return false;
        inside_ = true;
        QCoreApplication::sendEvent(o, e);
        inside_ = false;
        if (clock_.isValid())
            endedMs = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        return true;
    }

private:
    QWidget* widget_;
    const QElapsedTimer& clock_;
    bool inside_ = false;
};

struct Timing {
    double best, median;
};

Timing summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

// Presses key on the main window, steps times, and returns the times to
// the end of each watched window's paint, in the order of watched.
std::vector<std::vector<double>> step(Qt::Key key, int steps, const std::vector<CMDIChildWnd*>& watched,
                                      CMDIChildWnd* active) {
    std::vector<std::vector<double>> times(watched.size());
    QElapsedTimer clock;
    std::vector<std::unique_ptr<PaintEnd>> ends;
    for (CMDIChildWnd* w : watched)
        ends.push_back(std::make_unique<PaintEnd>(viewportOf(w), clock));
    for (int i = 0; i < steps; ++i) {
        mainFrame()->MDIActivate(active);
        settle();
        for (auto& e : ends)
            e->endedMs = -1;
        clock.start();
        QTest::keyClick(mainFrame()->mainWindow(), key);
        const auto allPainted = [&] {
            return std::all_of(ends.begin(), ends.end(), [](const auto& e) { return e->endedMs >= 0; });
        };
        QElapsedTimer limit;
        limit.start();
        while (!allPainted() && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        for (std::size_t k = 0; k < ends.size(); ++k)
            times[k].push_back(ends[k]->endedMs);
        clock.invalidate();
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: stack_step_bench FILE [STEPS]\n");
        return 2;
    }
    BenchWorkbench workbench(argc, argv);
    const std::string file = argv[1];
    const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    theApp.m_args = {file};
    if (!theApp.InitInstance())
        return 1;
    mainFrame()->mainWindow()->resize(1600, 1000);
    mainFrame()->mainWindow()->show();
    settle();
    CMDIChildWnd* stackWindow = mainFrame()->MDIGetActive();
    CQuvoView* view = viewOf(stackWindow);
    if (!view || !view->GetDocument()->stack) {
        std::fprintf(stderr, "stack_step_bench: %s did not open as a stack\n", file.c_str());
        return 1;
    }
    const quvo::ImageStack& stack = *view->GetDocument()->stack;
    if (stack.frames() < steps + 1) {
        std::fprintf(stderr, "stack_step_bench: %s has %d frames, %d steps need %d\n", file.c_str(), stack.frames(),
                     steps, steps + 1);
        return 1;
    }
    stackWindow->subWindow()->showMaximized();
    settle();
    std::printf("| %d x %d, %d frames, %d threads, view %d x %d | fastest | median |\n", stack.width(), stack.height(),
                stack.frames(), workers::threadCount(), viewportOf(stackWindow)->width(),
                viewportOf(stackWindow)->height());
    std::printf("|---|---|---|\n");
    const auto row = [](const char* what, const std::vector<double>& ms) {
        const Timing t = summary(ms);
        std::printf("| %s | %.1f ms | %.1f ms |\n", what, t.best, t.median);
    };
    // The stack window alone.
    std::vector<std::vector<double>> alone = step(Qt::Key_Period, steps, {stackWindow}, stackWindow);
    row("next frame, the stack window alone", alone[0]);

    // With its spectrum, which follows the frame, tiled beside it.
    mainFrame()->MDIActivate(stackWindow);
    mainFrame()->ExecuteCommand(ID_TOOLS_FFT);
    CommandRunner::instance().waitIdle();
    settle();
    CMDIChildWnd* spectrum = mainFrame()->MDIGetActive();
    if (spectrum == stackWindow || !viewportOf(spectrum)) {
        std::fprintf(stderr, "stack_step_bench: Process > FFT opened no window\n");
        return 1;
    }
    stackWindow->subWindow()->showNormal();
    if (auto* area = stackWindow->subWindow()->mdiArea())
        area->tileSubWindows();
    settle();
    std::vector<std::vector<double>> both = step(Qt::Key_Comma, steps, {stackWindow, spectrum}, stackWindow);
    row("previous frame, with its FFT window: the frame", both[0]);
    row("previous frame, with its FFT window: the spectrum", both[1]);
    for (const QString& b : workbench.boxes)
        std::fprintf(stderr, "box: %s\n", qPrintable(b));
    theApp.ExitInstance();
    return 0;
}
