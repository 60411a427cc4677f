// The window of a file of several frames as a user meets it: the caption
// with the frame's place, the slider, the keys' commands that step without
// wrapping, windows derived from it that follow the frame, and Analyze >
// Stack's mean power spectrum and one Results row per frame.
#include "workbench_support.h"

#include "image_frames.h"
#include "analysis.h"
#include "display_dialogs.h"
#include "display_maps.h"
#include "plotwindow.h"
#include "power_sum.h"
#include "results_window.h"
#include "selection.h"
#include "spectrum_edit.h"
#include "test_env.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

using namespace wb;

namespace {

// The document keeps one image per window and looks it up by the window's handle, so a series'
// window and a spectrum derived from it give different images here. The result is a reference, not
// a copy.
const VBfns& imageOf(CMDIChildWnd* frame) {
    return viewOf(frame)->GetDocument()->docimg.getmember(frame->GetSafeHwnd());
}

// Here k counts from 0 while captions and the slider count from 1: frame 1 is the one captioned
// [2/3]. A failed QCOMPARE returns from this helper alone, so the test is marked as failed but its
// caller carries on. The sizes are compared first, so the loops run over matching bounds.
void expectFrame(const VBfns& got, const quvo::ImageStack& stack, int k) {
    const auto want = stack.container(k);
    QCOMPARE(got.getvbx(), want->getvbx());
    QCOMPARE(got.getvby(), want->getvby());
    for (int x = 0; x < want->getvbx(); ++x)
        for (int y = 0; y < want->getvby(); ++y)
            QCOMPARE(got.getreal(x, y), want->getreal(x, y));
}

// Reads the fixture's frames and opens it in the workbench, its window painted.
bool startOn(const std::string& name, quvo::StackResult& stack, CMDIChildWnd*& shown) {
    const std::string file = fixture(name);
    // A reading of the file apart from the workbench's own, giving the tests the values they
    // expect to find in the windows.
    stack = quvo::importStack(file);
    // The stack is tested first, so a fixture that can't be read starts no workbench. The caller
    // wraps the result in QVERIFY, which can't be used in a function that returns bool.
    if (!stack || !start({file}))
        return false;
    shown = frames().front();
    grab(viewOf(shown));
    return true;
}

}  // namespace

// Qt Test runs each private slot as a test of its own, with init() before it and cleanup() after
// it, also when the test failed. So each test starts its own workbench and can't rely on windows
// left by another.
class StackWorkbenchTest : public QObject {
    Q_OBJECT

private slots:
    // The list of boxes outlives a single test. Without this, a box from an earlier test would
    // spoil the counts and the isEmpty() checks of the next.
    void init() { boxes().clear(); }
    void cleanup() { stop(); }

    void framesStepAndDerivedWindowsFollow() {
        const std::string file = fixture("frames/pages16.tif");
        const quvo::StackResult stack = quvo::importStack(file);
        QVERIFY(stack);
        QVERIFY(start({file}));
        CMDIChildWnd* shown = frames().front();
        grab(viewOf(shown));
        QCOMPARE(QString::fromStdString(caption(shown)), QStringLiteral("pages16.tif [1/3]"));
        auto* area = qobject_cast<QAbstractScrollArea*>(viewOf(shown)->GetWidget());
        // The slider is a child of the scroll area's viewport, so it is searched for there.
        QSlider* slider = area->viewport()->findChild<QSlider*>();
        QVERIFY(slider);
        QCOMPARE(slider->maximum(), 3);

        QVERIFY(command(ID_TOOLS_FFT));
        CMDIChildWnd* spectrum = frames().back();
        QCOMPARE(QString::fromStdString(caption(spectrum)), QStringLiteral("pages16.tif [1/3]:FFT"));

        // The FFT command has opened a window of its own. The series' window is made the active
        // one again so that the stepping command is given to it.
        mainFrame()->MDIActivate(shown);
        QVERIFY(command(ID_STACK_NEXT));
        QCOMPARE(QString::fromStdString(caption(shown)), QStringLiteral("pages16.tif [2/3]"));
        QCOMPARE(QString::fromStdString(caption(spectrum)), QStringLiteral("pages16.tif [2/3]:FFT"));
        QCOMPARE(slider->value(), 2);
        // The caption's 2 is index 1 in the stack.
        expectFrame(imageOf(shown), *stack.stack, 1);
        // The spectrum is the new frame's.
        const VBfns want = stack.stack->container(1)->fft();
        // One line of the spectrum, y = 2, is compared over the full width.
        for (int x = 0; x < want.getvbx(); ++x)
            QCOMPARE(imageOf(spectrum).getreal(x, 2), want.getreal(x, 2));

        // The ends hold: no wrap-around.
        QVERIFY(command(ID_STACK_LAST));
        // Next on frame 3 of 3 has to stay at 3; wrapping would show [1/3]. Previous on frame 1 is
        // checked the same way below.
        QVERIFY(command(ID_STACK_NEXT));
        QCOMPARE(QString::fromStdString(caption(shown)), QStringLiteral("pages16.tif [3/3]"));
        QVERIFY(command(ID_STACK_FIRST));
        QVERIFY(command(ID_STACK_PREVIOUS));
        QCOMPARE(QString::fromStdString(caption(shown)), QStringLiteral("pages16.tif [1/3]"));
        expectFrame(imageOf(shown), *stack.stack, 0);
        // The slider moves the frame too.
        slider->setValue(3);
        // Slider value 3 is stack index 2, the last page.
        expectFrame(imageOf(shown), *stack.stack, 2);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    // A series cut after its first frame is refused with one box and opens
    // no window, as quvo-tool refuses it; it is not shown as its first frame.
    void cutSeriesIsRefused() {
        QTemporaryDir dir;
        const std::string cut = dir.filePath("cut.gif").toStdString();
        {
            std::ifstream in(fixture("frames/frames.gif"), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            // The size is unsigned: with fewer than 30 bytes the subtraction below would wrap to a
            // huge number and substr would cut nothing.
            QVERIFY(bytes.size() > 30);
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before the workbench opens it.
            std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 30);
        }
        // The start-up's open of the file fails as any refused file's does.
        QVERIFY(!start({cut}));
        QVERIFY(frames().empty());
        QCOMPARE(boxes().size(), 1);
        // The box names the full path, then the reason, so the comparison includes the temporary
        // directory.
        QCOMPARE(boxes().front(), QString::fromStdString(cut + ": truncated GIF file"));
    }

    // Auto and Full of the window of a series: of the frame shown, or with
    // "All frames" of every frame; a window derived from it offers no such thing.
    void displayRangeOverAllFrames() {
        quvo::StackResult stack;
        CMDIChildWnd* shown = nullptr;
        QVERIFY(startOn("frames/pages16.tif", stack, shown));
        const quvo::ImageStack& s = *stack.stack;
        // Pixels in one frame. Both factors are widened before the multiplication, so the product
        // isn't formed in int.
        const std::size_t n = static_cast<std::size_t>(s.width()) * static_cast<std::size_t>(s.height());
        // Starting from the opposite infinities lets the first value read replace both ends.
        double lo = INFINITY, hi = -INFINITY, frameLo = INFINITY, frameHi = -INFINITY;
        for (int k = 0; k < s.frames(); ++k)
            for (std::size_t i = 0; i < n; ++i) {
                lo = std::min<double>(lo, s.values(k)[i]);
                hi = std::max<double>(hi, s.values(k)[i]);
                // Frame 0 is the one on show after opening, so its extremes are what Full must
                // give without "All frames".
                if (k == 0) {
                    frameLo = std::min<double>(frameLo, s.values(k)[i]);
                    frameHi = std::max<double>(frameHi, s.values(k)[i]);
                }
            }
        // The frames differ in their extremes, or the test would show nothing.
        QVERIFY(lo != frameLo || hi != frameHi);
        // The frames are laid end to end as one image, as tall as all of them together, so that
        // the percentiles are taken over all pixels at once. Averaging each frame's percentiles
        // would give a different range. Frame k starts at offset n * k.
        Farray all = Farray::unfilled(s.width(), s.height() * s.frames());
        for (int k = 0; k < s.frames(); ++k)
            std::copy(s.values(k), s.values(k) + n, all.data() + n * static_cast<std::size_t>(k));
        const quvo::DisplayRange wantAuto{*quvo::percentile(all, 0.1), *quvo::percentile(all, 99.9)};

        struct Case {
            const char* button;
            bool allFrames;
            quvo::DisplayRange want;
        };
        // Each button is tried with the box ticked and unticked. The two Auto cases run ticked
        // first, so the last one also shows that the range returns to the single frame.
        const Case cases[] = {
            {"full", false, {frameLo, frameHi}},
            {"full", true, {lo, hi}},
            {"auto", true, wantAuto},
            {"auto", false, *quvo::autoRange(imageOf(shown).realplane())},
        };
        for (const Case& c : cases) {
            // Stays empty if the dialog never opens, so the QVERIFY below catches that before the
            // value is read.
            std::optional<quvo::DisplayRange> offered;
            bool hadBox = false;
            // The answer is set up before the command is given, since it is the command that
            // brings up the dialog.
            answerNext<DisplayRangeDialog>([&](DisplayRangeDialog* d) {
                auto* box = d->findChild<QCheckBox*>("allFrames");
                hadBox = box != nullptr;
                if (box)
                    box->setChecked(c.allFrames);
                // The box is set before this click, so the button works out its range with that
                // choice already made.
                d->findChild<QPushButton*>(c.button)->click();
                d->accept();
                offered = d->chosen();
            });
            mainFrame()->MDIActivate(shown);
            QVERIFY(command(ID_IMAGE_DISPLAY_RANGE));
            QVERIFY(hadBox);
            QVERIFY(offered);
            QCOMPARE(offered->lo, c.want.lo);
            QCOMPARE(offered->hi, c.want.hi);
        }

        QVERIFY(command(ID_TOOLS_FFT));
        // Starts as true so that the check below can't pass by default: it turns false only if the
        // dialog opened and had no such box.
        bool hadBox = true;
        answerNext<DisplayRangeDialog>([&hadBox](DisplayRangeDialog* d) {
            hadBox = d->findChild<QCheckBox*>("allFrames") != nullptr;
            d->reject();
        });
        QVERIFY(command(ID_IMAGE_DISPLAY_RANGE));
        QVERIFY(!hadBox);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    // With Filter > Window set, each frame is windowed before its transform;
    // set again, it is off.
    void meanPowerAfterTheWindow() {
        quvo::StackResult stack;
        CMDIChildWnd* shown = nullptr;
        QVERIFY(startOn("frames/float32.mrc", stack, shown));
        // Both means are built from the same frames, one from the frames as read and one with each
        // frame windowed before it is added.
        quvo::PowerSum plain, windowed;
        for (int k = 0; k < stack.stack->frames(); ++k) {
            plain.add(*stack.stack->container(k));
            windowed.add(quvo::hannWindow(*stack.stack->container(k)));
        }
        const Farray wantPlain = plain.mean(), wantWindowed = windowed.mean();
        // The command is a toggle: the first pass turns windowing on, the second turns it off
        // again, and the mean must then match the plain one.
        for (const bool on : {true, false}) {
            // On the second pass the mean power window of the first is open as well, so the
            // series' window is activated again.
            mainFrame()->MDIActivate(shown);
            QVERIFY(command(ID_FILTER_WINDOW_SERIES));
            QCOMPARE(viewOf(shown)->GetDocument()->windowSeries, on);
            QVERIFY(command(ID_ANALYZE_STACK_MEAN_POWER));
            const VBfns& got = imageOf(frames().back());
            const Farray& want = on ? wantWindowed : wantPlain;
            QCOMPARE(got.getvbx(), want.xdim());
            bool differs = false;
            for (int x = 0; x < want.xdim(); ++x)
                for (int y = 0; y < want.ydim(); ++y) {
                    QCOMPARE(got.getreal(x, y), want.getel(x, y));
                    // Records whether the two expected means differ in at least one pixel. If they
                    // were equal, the test would pass even with the window ignored.
                    differs = differs || wantPlain.getel(x, y) != wantWindowed.getel(x, y);
                }
            QVERIFY(differs);
        }
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void meanPowerAndMeasureAllFrames() {
        quvo::StackResult stack;
        CMDIChildWnd* shown = nullptr;
        QVERIFY(startOn("frames/float32.mrc", stack, shown));
        QVERIFY(command(ID_ANALYZE_STACK_MEAN_POWER));
        CMDIChildWnd* mean = frames().back();
        QVERIFY(QString::fromStdString(caption(mean)).endsWith(":MeanPower"));
        quvo::PowerSum power;
        for (int k = 0; k < stack.stack->frames(); ++k)
            power.add(*stack.stack->container(k));
        const Farray want = power.mean();
        const VBfns& got = imageOf(mean);
        QCOMPARE(got.getfreq(), 1);
        for (int x = 0; x < want.xdim(); ++x)
            for (int y = 0; y < want.ydim(); ++y)
                QCOMPARE(got.getreal(x, y), want.getel(x, y));
        // It is of every frame: stepping leaves it as it is.
        mainFrame()->MDIActivate(shown);
        QVERIFY(command(ID_STACK_NEXT));
        // One pixel stands for the whole image here, which was compared in full before the step.
        QCOMPARE(imageOf(mean).getreal(1, 1), want.getel(1, 1));

        // The frame profile: the mean of each frame against its number.
        QVERIFY(command(ID_ANALYZE_STACK_PROFILE));
        PlotWindow* profile = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* p = qobject_cast<PlotWindow*>(w))
                profile = p;
        QVERIFY(profile);
        // The expected text is built with the same number formatting as the program's, and frames
        // are numbered from 1, so the first row starts with "1,".
        std::string csv = "frame,mean\n";
        for (int k = 0; k < stack.stack->frames(); ++k)
            csv += std::to_string(k + 1) + "," + quvo::formatNumber(quvo::imageStats(*stack.stack->container(k)).mean) + "\n";
        QCOMPARE(profile->content().csv, csv);

        QVERIFY(command(ID_ANALYZE_STACK_MEASURE_ALL));
        // The results window is looked for under the active window first, then among all widgets.
        auto* results = QApplication::activeWindow()->findChild<ResultsWindow*>();
        if (!results)
            for (QWidget* w : QApplication::allWidgets())
                if ((results = qobject_cast<ResultsWindow*>(w)))
                    break;
        QVERIFY(results);
        QTableWidget* table = results->table(ResultsWindow::Table::measurements);
        QCOMPARE(table->rowCount(), 3);
        // Rows count from 0, so row 2 is the third frame. Its first column carries the window's
        // caption for that frame.
        QCOMPARE(table->item(2, 0)->text(), QStringLiteral("float32.mrc [3/3]"));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void liveFftFollowsTheRectangleAndTheFrame() {
        quvo::StackResult stack;
        CMDIChildWnd* shown = nullptr;
        QVERIFY(startOn("frames/float32.mrc", stack, shown));
        // Without a rectangle it says what to do.
        QVERIFY(command(ID_ANALYZE_LIVE_FFT));
        // The refused command leaves the series' window as the sole one and shows one box, which
        // is cleared so that the last check covers just what follows.
        QCOMPARE(frames().size(), std::size_t(1));
        QCOMPARE(boxes().size(), 1);
        boxes().clear();

        Selection* selection = Selection::of(viewOf(shown)->GetWidget());
        QVERIFY(selection);
        selection->setArea(Selection::Area{Selection::Tool::rectangle, QRect(1, 1, 4, 3)});
        QVERIFY(command(ID_ANALYZE_LIVE_FFT));
        CMDIChildWnd* live = frames().back();
        QVERIFY(QString::fromStdString(caption(live)).endsWith(":LiveFFT"));
        // Computes the expected spectrum directly: the stack's frame is cropped to the rectangle,
        // then transformed. The sizes are compared too, so a spectrum left over from a rectangle
        // of another size fails.
        auto expectSpectrum = [&](int frame, QRect r) {
            const VBfns want = quvo::cropRegion(*stack.stack->container(frame), {r.x(), r.y(), r.width(), r.height()}).fft();
            const VBfns& got = imageOf(live);
            QCOMPARE(got.getvbx(), want.getvbx());
            QCOMPARE(got.getvby(), want.getvby());
            for (int x = 0; x < want.getvbx(); ++x)
                for (int y = 0; y < want.getvby(); ++y)
                    QCOMPARE(got.getreal(x, y), want.getreal(x, y));
        };
        expectSpectrum(0, QRect(1, 1, 4, 3));
        // Moved, and resized: the spectrum follows.
        mainFrame()->MDIActivate(shown);
        // The state from before the change is handed to changedElsewhere() after it, so it has to
        // be taken before the move.
        const Selection::State placed = selection->state();
        selection->moveBy(QPoint(2, 1));
        selection->changedElsewhere(placed);
        // Moving (1, 1) by (2, 1) gives (3, 2), and the size stays 4 by 3.
        expectSpectrum(0, QRect(3, 2, 4, 3));
        const Selection::State before = selection->state();
        selection->setArea(Selection::Area{Selection::Tool::rectangle, QRect(0, 0, 6, 5)});
        selection->changedElsewhere(before);
        expectSpectrum(0, QRect(0, 0, 6, 5));
        // And the frame.
        QVERIFY(command(ID_STACK_NEXT));
        // Stepping changes the frame but keeps the rectangle, so the same 6 by 5 area is now
        // expected from index 1.
        expectSpectrum(1, QRect(0, 0, 6, 5));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }
};

int main(int argc, char** argv) { return runWorkbenchTests<StackWorkbenchTest>(argc, argv); }

#include "stack_workbench_test.moc"
