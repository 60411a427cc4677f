// The derived-image commands of the workbench, end to end, on an offscreen
// workbench: the file is opened from the command line as a user would, each
// command is triggered through the main frame's command routing (what the menu
// entry and the toolbar button call), and the clock stops when the new
// window's view has painted the result. The resident size is read before the
// command and after that paint, and the peak in between, against the budget of
// the result's container (21 bytes a pixel: byte, float and 16-byte complex
// planes) plus the picture on screen (the view's client area, 4 bytes a pixel).
//
//   QT_QPA_PLATFORM=offscreen build/bench/command_bench FILE [RUNS] [COMMAND ...]
//
// COMMAND is fft, ift (on a spectrum made first, not timed), gauss (sigma 2,
// the dialog answered at once; the clock starts at its OK), color1, masked
// (Masked Inverse on that spectrum, with the mask as it starts); all of them
// when none is named. Each row gives the fastest and the median of RUNS runs
// (default 3), and the first run alone: the later ones find the blocks of the
// window closed before them (the library keeps one large block for the next
// plane of its size). QUVO_BENCH_SETTLE=S rests S seconds before each
// command's first run, which also starts without the blocks that the
// commands before it gave back; QUVO_BENCH_BACKED=1 has the system hand out
// and take back some fresh memory just before it. The new window is closed after every run. bench/command_bench.sh
// runs it beside quvo-tool.
#include "bench_workbench.h"
#include "command_runner.h"
#include "mainfrm.h"
#include "quvo.h"
#include "quvodoc.h"
#include "quvoview.h"
#include "resource.h"
#include "sigmadialog.h"

#include "msgbox.h"
#include "block_cache.h"
#include "split_scratch.h"
#include "worker_pool.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

long long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The peak resident size since the last resetPeak() (VmHWM).
long long peakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }


QWidget* viewportOf(CQuvoView* view) {
    auto* area = view ? qobject_cast<QAbstractScrollArea*>(view->GetWidget()) : nullptr;
    return area ? area->viewport() : nullptr;
}

// Notes the first paint of one widget.
// Notes the time of the first paint of every widget, from the moment it is
// made: commands run on the workers, so the window a command opens appears
// (and may paint) only after the hand-over, some event loop turns later.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const QElapsedTimer& clock) : clock_(clock) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    // Milliseconds from the clock's start to w's first paint, or -1.
    double paintedAt(const QWidget* w) const {
        for (const auto& p : first_)
            if (p.first == w)
                return p.second;
        return -1;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType() && paintedAt(static_cast<QWidget*>(o)) < 0)
            first_.emplace_back(static_cast<QWidget*>(o), static_cast<double>(clock_.nsecsElapsed()) / 1e6);
        return false;
    }

private:
    const QElapsedTimer& clock_;
    std::vector<std::pair<const QWidget*, double>> first_;
};

struct Run {
    double ms = 0;
    long long grown = 0;  // resident size after the paint minus before the command
    long long peak = 0;   // peak resident size during the command minus before it
    long long budget = 0;
};

struct Command {
    std::string word;
    UINT id;
};

// Runs one command on the active frame and waits for the paint of the window
// it opens; the window is closed again afterwards.
bool runOnce(const Command& c, CMDIChildWnd* source, Run& run) {
    CMainFrame* main = mainFrame();
    main->MDIActivate(source);
    settle();
    const long long before = residentBytes();
    resetPeak();
    QElapsedTimer clock;
    if (c.id == ID_FILTER_GAUSS) {
        QTimer::singleShot(0, [&clock] {
            auto* dialog = qobject_cast<SigmaDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            clock.start();
            dialog->accept();
        });
    } else {
        clock.start();
    }
    PaintWatch watch(clock);
    main->ExecuteCommand(c.id);
    if (!clock.isValid())
        return false;
    // The command runs on the workers: wait for its window, then its paint.
    CMDIChildWnd* made = nullptr;
    CQuvoView* view = nullptr;
    QWidget* viewport = nullptr;
    QElapsedTimer limit;
    limit.start();
    for (;;) {
        made = main->MDIGetActive();
        view = made == source ? nullptr : viewOf(made);
        viewport = viewportOf(view);
        if (viewport && watch.paintedAt(viewport) >= 0)
            break;
        if (limit.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    run.ms = watch.paintedAt(viewport);
    const long long after = residentBytes();
    run.grown = after - before;
    run.peak = peakBytes() - before;
    const VBfns* result = view->GetDocument()->docimg.findmember(made->GetSafeHwnd());
    const long long pixels = result ? static_cast<long long>(result->getvbx()) * result->getvby() : 0;
    run.budget = pixels * 21 + static_cast<long long>(viewport->width()) * viewport->height() * 4;
    made->DestroyWindow();
    settle();
    return true;
}

double mib(long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

// Taking a block of bytes bytes as a result's planes take theirs and
// writing it on the workers, in milliseconds.
double freshMemoryMs(long long bytes) {
    QElapsedTimer clock;
    clock.start();
    void* block = workers::allocateBlock(static_cast<std::size_t>(bytes));
    auto* b = static_cast<unsigned char*>(block);
    workers::parallelFor(static_cast<std::size_t>(bytes), std::size_t{1} << 22, [b](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; i += 4096)
            b[i] = 1;
    });
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    workers::freeBlock(block, static_cast<std::size_t>(bytes));
    return ms;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: command_bench FILE [RUNS] [fft|ift|gauss|color1|masked ...]\n");
        return 2;
    }
    BenchWorkbench workbench(argc, argv);
    const QStringList& boxes = workbench.boxes;

    const std::string file = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::vector<Command> known = {
        {"fft", ID_TOOLS_FFT},         {"ift", ID_TOOLS_IFT},
        {"gauss", ID_FILTER_GAUSS},    {"color1", ID_SPECIAL_COLOR1},
        {"masked", ID_FILTER_MASKED_INVERSE}};
    std::vector<Command> chosen;
    for (int i = 3; i < argc; ++i) {
        const auto k = std::find_if(known.begin(), known.end(), [&](const Command& c) { return c.word == argv[i]; });
        if (k == known.end()) {
            std::fprintf(stderr, "command_bench: unknown command %s\n", argv[i]);
            return 2;
        }
        chosen.push_back(*k);
    }
    if (chosen.empty())
        chosen = known;

    theApp.m_args = {file};
    if (!theApp.InitInstance())
        return 1;
    mainFrame()->mainWindow()->resize(1600, 1200);
    settle();
    CMDIChildWnd* image = mainFrame()->MDIGetActive();
    if (!image || !viewOf(image)) {
        std::fprintf(stderr, "command_bench: %s did not open\n", file.c_str());
        return 1;
    }
    image->subWindow()->showMaximized();
    settle();
    // The IFT and the Masked Inverse run on a spectrum, made once beforehand.
    CMDIChildWnd* spectrum = nullptr;
    const auto onSpectrum = [](const Command& c) { return c.id == ID_TOOLS_IFT || c.id == ID_FILTER_MASKED_INVERSE; };
    if (std::any_of(chosen.begin(), chosen.end(), onSpectrum)) {
        mainFrame()->MDIActivate(image);
        mainFrame()->ExecuteCommand(ID_TOOLS_FFT);
        CommandRunner::instance().waitIdle();
        settle();
        spectrum = mainFrame()->MDIGetActive();
        if (spectrum == image) {
            std::fprintf(stderr, "command_bench: the FFT opened no window\n");
            return 1;
        }
    }

    const VBfns& source = viewOf(image)->GetDocument()->docimg.getmember(image->GetSafeHwnd());
    std::printf("| command (%d x %d, %d threads) | first | fastest | median | resident growth | peak growth | budget |\n",
                source.getvbx(), source.getvby(), workers::threadCount());
    std::printf("|---|---|---|---|---|---|---|\n");
    // QUVO_BENCH_SETTLE seconds of rest before each command's first run: the
    // memory freed by the command before has gone back to the system then,
    // as it has when a user comes to a command a while after the last one.
    const double rest = qEnvironmentVariableIsEmpty("QUVO_BENCH_SETTLE")
                            ? 0.0
                            : std::atof(qgetenv("QUVO_BENCH_SETTLE").constData());
    const bool backed = qEnvironmentVariable("QUVO_BENCH_BACKED") == QLatin1String("1");
    for (const Command& c : chosen) {
        std::vector<Run> done;
        double first = 0;
        for (int r = 0; r < runs; ++r) {
            if (r == 0) {
                // The first run finds none of the memory the command before
                // left: as the first command after opening a file.
                workers::releaseKeptBlock();
                workers::releaseSplitScratch();
                if (rest > 0)
                    QThread::msleep(static_cast<unsigned long>(rest * 1000));
                // QUVO_BENCH_BACKED=1: memory that the system has just handed
                // out and taken back, as after a command a moment ago; on a
                // virtual machine whose host reclaims free memory, fresh pages
                // cost much less then.
                if (backed)
                    freshMemoryMs(21LL * source.getvbx() * source.getvby() * 3 / 2);
            }
            Run run;
            if (!runOnce(c, onSpectrum(c) ? spectrum : image, run)) {
                std::fprintf(stderr, "command_bench: %s opened no window\n", c.word.c_str());
                return 1;
            }
            done.push_back(run);
            if (r == 0)
                first = run.ms;
        }
        std::sort(done.begin(), done.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
        const Run& best = done.front();
        const Run& median = done[done.size() / 2];
        long long grown = 0, peak = 0;
        for (const Run& r : done) {
            grown = std::max(grown, r.grown);
            peak = std::max(peak, r.peak);
        }
        std::printf("| %s | %.0f ms | %.0f ms | %.0f ms | %.0f MiB | %.0f MiB | %.0f MiB |\n", c.word.c_str(), first,
                    best.ms, median.ms, mib(grown), mib(peak), mib(best.budget));
    }
    // What fresh memory costs this process after the same rest, for one
    // result's planes: the part of a first command that quvo-tool, which
    // reuses its input's blocks, does not pay.
    workers::releaseKeptBlock();
    if (rest > 0)
        QThread::msleep(static_cast<unsigned long>(rest * 1000));
    std::printf("fresh memory for one result (%.0f MiB): %.0f ms\n", mib(21LL * source.getvbx() * source.getvby()),
                freshMemoryMs(21LL * source.getvbx() * source.getvby()));
    for (const QString& b : boxes)
        std::fprintf(stderr, "box: %s\n", qPrintable(b));
    theApp.ExitInstance();
    return 0;
}
