// Commands computed off the interface thread: the windows keep answering
// while an 8192 x 8192 Color1 runs, the busy bar comes after 0.3 s, Esc and
// Cancel stop it leaving no window and giving its memory back, and a second
// command waits its turn.
#include "workbench_support.h"

#include "command_runner.h"
#include "results_window.h"
#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <vector>

using namespace wb;

namespace {

constexpr int kSide = 8192;

// Resident memory of the process in bytes.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096.0;
}

// Lets the event loop run until the runner is idle or the time is up; the
// longest gap between the ticks of a 5 ms timer meanwhile, in milliseconds,
// leaving out the gaps during reports false for (the result's window opening).
qint64 runUntilIdle(int limitMs, const std::function<bool(qint64 elapsed)>& during = {}) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if ((!during || during(now)) && now - last > longest) {
            longest = now - last;
            if (qEnvironmentVariableIsSet("QUVO_TRACE_WAITS"))
                qInfo("gap of %lld ms ending at %lld ms", static_cast<long long>(longest), static_cast<long long>(now));
        }
        last = now;
    });
    tick.start();
    while (CommandRunner::instance().busy() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
}

CQuvoView* startWithLargeImage() {
    if (!start())
        return nullptr;
    CQuvoView* view = activeView();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(kSide) * kSide);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<unsigned char>((k * 2654435761u) >> 24);
    view->GetDocument()->docimg.addmember(VBfns(Image(kSide, kSide, bytes.data(), "large")),
                                          frameOf(view)->GetSafeHwnd());
    view->zoomToFit();
    grab(view);
    return view;
}

}  // namespace

class CommandRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { stop(); }

    void aLongColor1LeavesTheWindowsAnsweringAndStopsOnEsc() {
        CQuvoView* view = startWithLargeImage();
        QVERIFY(view);
        CommandRunner& runner = CommandRunner::instance();
        const double before = residentBytes();

        // Stopped with Esc once the busy bar shows: no window, its memory given back.
        QVERIFY(mainFrame()->ExecuteCommand(ID_SPECIAL_COLOR1));
        QVERIFY(runner.busy());
        QVERIFY(!runner.busyBar()->isVisible());
        QTest::qWait(CommandRunner::kShowAfterMs + 150);
        QVERIFY(runner.busy());
        QVERIFY(runner.busyBar()->isVisible());
        QVERIFY(mainFrame()->statusbar.statusBar()->currentMessage().contains("Color1"));
        QElapsedTimer stopping;
        stopping.start();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(view->GetWidget(), &esc);
        runUntilIdle(5000);
        QVERIFY(!runner.busy());
        // 0.3 s is the aim (bench/README.md has the figures); the bound leaves room for a busy host.
        QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
        QCOMPARE(frames().size(), std::size_t(1));
        QVERIFY(!runner.busyBar()->isVisible());
        const double after = residentBytes();
        qInfo("resident %.0f MB before, %.0f MB after the stop", before / 1e6, after / 1e6);
        QVERIFY2(after < before * 1.05, qPrintable(QString("%1 MB before, %2 MB after")
                                                       .arg(before / 1e6).arg(after / 1e6)));

        // What the host itself delays a 5 ms timer by, with nothing running:
        // a machine shared with other work adds that to every wait.
        qint64 hostDelay = 0;
        {
            QElapsedTimer idle;
            idle.start();
            qint64 last = 0;
            while (idle.elapsed() < 1000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::msleep(5);
                hostDelay = std::max(hostDelay, idle.elapsed() - last - 5);
                last = idle.elapsed();
            }
        }

        // Run to its end while the view repaints and a menu opens: no event waits 100 ms.
        QVERIFY(mainFrame()->ExecuteCommand(ID_SPECIAL_COLOR1));
        QMenu* menu = nullptr;
        for (QAction* a : mainFrame()->mainWindow()->menuBar()->actions())
            if (a->text() == "&Image")
                menu = a->menu();
        QVERIFY(menu);
        bool menuShown = false;
        qint64 painted = 0;
        view->zoomToActualSize();
        // The bar counts in per cent once the work tells its share, and the share only grows.
        std::vector<double> shares;
        bool percentShown = false;
        auto* bar = runner.busyBar()->findChild<QProgressBar*>("commandPercent");
        QVERIFY(bar);
        const qint64 longest = runUntilIdle(120000, [&](qint64 elapsed) {
            if (runner.progress() >= 0)
                shares.push_back(runner.progress());
            percentShown = percentShown || (bar->isVisible() && bar->maximum() == 100 && bar->value() > 0);
            // A repaint every 50 ms, a scroll step every 100 ms.
            if (elapsed - painted >= 50) {
                view->Invalidate(FALSE);
                painted = elapsed;
                if (elapsed / 50 % 2 == 0)
                    view->ScrollToPosition(CPoint(static_cast<int>(elapsed / 10 % 4000), 100));
            }
            if (!menuShown && elapsed > 500) {
                menu->popup(QPoint(10, 10));
                menuShown = true;
            } else if (menuShown && menu->isVisible() && elapsed > 700) {
                menu->hide();
            }
            // Counted while the command computes, not while its window opens.
            return frames().size() == 1;
        });
        QVERIFY(!runner.busy());
        qInfo("longest wait of an event while Color1 ran: %lld ms (the host alone: %lld ms)",
              static_cast<long long>(longest), static_cast<long long>(hostDelay));
        QVERIFY(menuShown);
        QVERIFY(percentShown);
        QVERIFY(std::is_sorted(shares.begin(), shares.end()));
        QVERIFY(std::any_of(shares.begin(), shares.end(), [](double f) { return f > 0.05 && f < 0.95; }));
        QVERIFY2(longest < 100 + hostDelay,
                 qPrintable(QString("an event waited %1 ms; the host alone delays by %2 ms").arg(longest).arg(hostDelay)));
        settle();
        QCOMPARE(frames().size(), std::size_t(2));
        QCOMPARE(caption(frames().back()), std::string("Empty (Test Pattern):Color1"));
        QCOMPARE(activeView()->colorflag, 1);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void cancelStopsAndASecondCommandWaitsItsTurn() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        std::vector<unsigned char> bytes(2048 * 2048);
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<unsigned char>(k * 7 % 251);
        view->GetDocument()->docimg.addmember(VBfns(Image(2048, 2048, bytes.data(), "mid")),
                                              frameOf(view)->GetSafeHwnd());
        grab(view);
        CommandRunner& runner = CommandRunner::instance();
        QVERIFY(mainFrame()->ExecuteCommand(ID_SPECIAL_COHERE2));
        QVERIFY(mainFrame()->ExecuteCommand(ID_TOOLS_FFT));
        QCOMPARE(mainFrame()->statusbar.statusBar()->currentMessage(), QString("FFT waits for Cohere2 to finish"));
        // The busy bar shows at once when a command waits; its Cancel stops the running one.
        QVERIFY(runner.busyBar()->isVisible());
        runner.busyBar()->findChild<QPushButton*>("cancelCommand")->click();
        runUntilIdle(20000);
        settle();
        QCOMPARE(frames().size(), std::size_t(2));
        QCOMPARE(caption(frames().back()), std::string("Empty (Test Pattern):FFT"));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    // The analyses compute off the interface thread too: the command returns
    // at once, a stop leaves no table row and no plot window, and run to
    // their end they give what they always gave.
    void analysesRunOnWorkersAndAStopLeavesNothing() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        std::vector<unsigned char> bytes(2048 * 2048);
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<unsigned char>((k % 2048) * 3 % 251 + (k / 2048) % 5);
        view->GetDocument()->docimg.addmember(VBfns(Image(2048, 2048, bytes.data(), "mid")),
                                              frameOf(view)->GetSafeHwnd());
        grab(view);
        CQuvoDoc* doc = view->GetDocument();
        CommandRunner& runner = CommandRunner::instance();
        auto rows = [doc] {
            int n = 0;
            for (QWidget* w : doc->PlotWindows())
                if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
                    if (auto* results = qobject_cast<ResultsWindow*>(sub->widget()))
                        for (auto t : {ResultsWindow::Table::measurements, ResultsWindow::Table::peaks})
                            n += results->table(t)->rowCount();
            return n;
        };
        const UINT commands[] = {ID_ANALYZE_PEAKS, ID_ANALYZE_HISTOGRAM, ID_ANALYZE_RADIAL, ID_ANALYZE_MEASURE};
        for (const UINT id : commands) {
            QVERIFY(mainFrame()->ExecuteCommand(id));
            QVERIFY2(runner.busy(), qPrintable(QString::number(id)));
            runner.cancel();
            runUntilIdle(20000);
            QVERIFY2(doc->PlotWindows().empty(), qPrintable(QString::number(id)));
        }
        QCOMPARE(frames().size(), std::size_t(1));
        for (const UINT id : commands)
            QVERIFY(command(id));
        settle();
        // The histogram and the radial profile in plots, the peaks and the measurement in the table.
        QCOMPARE(doc->PlotWindows().size(), std::size_t(3));
        QCOMPARE(rows(), 11);
        QCOMPARE(frames().size(), std::size_t(1));
    }

    // The image a command reads may be replaced in its window meanwhile (a
    // stack's next frame, a following window made again): the command reads
    // the image it started from, whole, and its window is then made again
    // from the image the window shows by then.
    void aWindowsImageReplacedWhileACommandReadsIt() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        const int handle = frameOf(view)->GetSafeHwnd();
        CQuvoDoc* doc = view->GetDocument();
        auto image = [](int seed) {
            std::vector<unsigned char> bytes(2048 * 2048);
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<unsigned char>((k * (2654435761u + seed)) >> 24);
            return VBfns(Image(2048, 2048, bytes.data(), "frame"));
        };
        doc->docimg.addmember(image(0), handle);
        grab(view);
        CommandRunner& runner = CommandRunner::instance();
        QVERIFY(mainFrame()->ExecuteCommand(ID_TOOLS_FFT));
        // At least once before the result can be taken, then while it runs.
        doc->docimg.addmember(image(1), handle);
        int seed = 2;
        QElapsedTimer clock;
        clock.start();
        while (runner.busy() && clock.elapsed() < 60000) {
            if (seed < 40)
                doc->docimg.addmember(image(seed++), handle);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QVERIFY(!runner.busy());
        settle();
        QCOMPARE(frames().size(), std::size_t(2));
        const VBfns want = doc->docimg.getmember(handle).fft();
        const VBfns& got = doc->docimg.getmember(frames().back()->GetSafeHwnd());
        QCOMPARE(got.getvbx(), want.getvbx());
        for (int x = 0; x < 2048; x += 97)
            for (int y = 0; y < 2048; y += 89)
                QCOMPARE(got.getreal(x, y), want.getreal(x, y));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }
};

int main(int argc, char** argv) { return runWorkbenchTests<CommandRunnerTest>(argc, argv); }

#include "command_runner_test.moc"
