// Commands computed off the interface thread: the windows keep answering
// while an 8192 x 8192 Color1 runs, the busy bar comes after 0.3 s, Esc and
// Cancel stop it leaving no window and giving its memory back, and a second
// command waits its turn.
#include "workbench_support.h"

#include "command_runner.h"
#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>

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
        const qint64 longest = runUntilIdle(120000, [&](qint64 elapsed) {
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
};

int main(int argc, char** argv) {
    prepareTestEnvironment();
    QApplication app(argc, argv);
    AfxInstallFramework();
    installBoxRecorder();
    CommandRunnerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "command_runner_test.moc"
