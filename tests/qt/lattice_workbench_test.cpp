// Analyze > Lattice and Strain Maps as a user meets them: the Lattice tab of
// the Results window, the circles on the spectrum and the cell on the image,
// the four strain windows, and one box for an image without a lattice.
#include "workbench_support.h"

#include "lattice.h"
#include "display_dialogs.h"
#include "results_window.h"
#include "spectrum_overlay.h"
#include "test_env.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <QTest>

using namespace wb;

namespace {

// Walks the open subwindows and returns the first whose widget is a ResultsWindow, or null when
// none is open.
ResultsWindow* resultsWindow() {
    for (QMdiSubWindow* sub : mainFrame()->mdiArea()->subWindowList())
        if (auto* r = qobject_cast<ResultsWindow*>(sub->widget()))
            return r;
    return nullptr;
}

// The overlay hangs on the scroll area's viewport and not on the view's widget itself, so it is
// looked up there. Null comes back for a view whose widget is no scroll area.
SpectrumOverlay* overlayOn(CQuvoView* view) {
    auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
    return area ? SpectrumOverlay::of(area->viewport()) : nullptr;
}

// Takes a frame instead of a view, because the tests walk through frames(); the frame's handle is
// the key of its image in the document.
const VBfns& imageOf(CMDIChildWnd* frame) {
    return viewOf(frame)->GetDocument()->docimg.getmember(frame->GetSafeHwnd());
}

}  // namespace

// The expected numbers are computed in the tests by calling findLattice and strainMaps on the
// image the window holds, so the tests check that results reach the tables and windows, not that
// the analysis is right.
class LatticeWorkbenchTest : public QObject {
    Q_OBJECT

private slots:
    void init() { boxes().clear(); }
    void cleanup() { stop(); }

    void latticeFillsItsTabAndMarksSpectrumAndImage() {
        QVERIFY(start({fixture("lattice/lattice.tif")}));
        CQuvoView* image = activeView();
        grab(image);
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        grab(spectrum);
        // The FFT left its spectrum active, and the analysis works on the active window, so the
        // image has to come to the front first.
        mainFrame()->MDIActivate(frames().front());
        QVERIFY(command(ID_ANALYZE_LATTICE));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
        const quvo::Lattice lattice = quvo::findLattice(imageOf(frames().front()));
        ResultsWindow* results = resultsWindow();
        QVERIFY(results);
        QCOMPARE(results->currentTable(), ResultsWindow::Table::lattice);
        QTableWidget* table = results->table(ResultsWindow::Table::lattice);
        // One row for each lattice vector, a above b.
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 1)->text(), QString("a"));
        QCOMPARE(table->item(1, 1)->text(), QString("b"));
        auto text = [](double v) { return QString::fromStdString(quvo::formatNumber(v)); };
        // Columns 2 and 3 hold the x and y parts of a vector, and column 6 the angle gamma.
        QCOMPARE(table->item(0, 2)->text(), text(lattice.a[0]));
        QCOMPARE(table->item(1, 3)->text(), text(lattice.b[1]));
        QCOMPARE(table->item(0, 6)->text(), text(lattice.gamma));
        // Circles at every lattice point of the spectrum, the cell on the image.
        SpectrumOverlay* marks = overlayOn(spectrum);
        QVERIFY(marks);
        // Compares how many circles there are, not where they lie.
        QCOMPARE(marks->latticePoints().size(), quvo::latticePoints(lattice).size());
        QVERIFY(overlayOn(image) && overlayOn(image)->hasCell());
        // A double click on a row brings the spectrum to the front.
        results->activateLatticeRow(0);
        settle();
        // The spectrum was not the active window before, so this shows that the row itself brought
        // it up.
        QCOMPARE(activeView(), spectrum);
        // With a pixel size the lengths are also in the unit.
        mainFrame()->MDIActivate(frames().front());
        // The size is set on the held image directly, without the dialog; rows already in the
        // table do not change, so the command is run again.
        VBfns& held = image->GetDocument()->docimg.getmember(frames().front()->GetSafeHwnd());
        held.setpixelsize(quvo::makePixelSize(0.5, 0.5, quvo::LengthUnit::nm));
        QVERIFY(command(ID_ANALYZE_LATTICE));
        // The second run adds its two rows below the first two, so its a stands in row 2.
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(table->horizontalHeaderItem(8)->text(), QString("length_nm"));
        // Each part is scaled before the length is taken: a vector of (6, 8) pixels becomes (3, 4)
        // nm, 5 nm long.
        QCOMPARE(table->item(2, 8)->text(), text(std::hypot(lattice.a[0] * 0.5, lattice.a[1] * 0.5)));
        // View > Lattice Overlay hides and shows them.
        QVERIFY(command(ID_VIEW_LATTICE_OVERLAY));
        QVERIFY(!image->latticeShown);
        QVERIFY(command(ID_VIEW_LATTICE_OVERLAY));
        QVERIFY(image->latticeShown);
    }

    void strainMapsOpenFourWindowsInRedAndBlue() {
        QVERIFY(start({fixture("lattice/lattice.tif")}));
        grab(activeView());
        QVERIFY(command(ID_ANALYZE_STRAIN));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
        // The source image and the four maps.
        QCOMPARE(frames().size(), std::size_t(5));
        const quvo::Lattice lattice = quvo::findLattice(imageOf(frames().front()));
        quvo::StrainMaps maps = quvo::strainMaps(imageOf(frames().front()), lattice, {});
        // The order has to match kStrainMapNames and the order in which the windows open, because
        // one index serves all three.
        const Farray* want[4] = {&maps.exx, &maps.eyy, &maps.exy, &maps.rotation};
        for (int m = 0; m < 4; ++m) {
            // One is added to pass over the source image at the front.
            CMDIChildWnd* frame = frames()[static_cast<std::size_t>(m) + 1];
            QCOMPARE(QString::fromStdString(caption(frame)),
                     QString("lattice.tif:Strain(%1)").arg(quvo::kStrainMapNames[m]));
            CQuvoView* view = viewOf(frame);
            QCOMPARE(view->look.map, quvo::ColourMap::rdbu);
            QVERIFY(view->look.range);
            // Equal reach on both sides puts zero strain at the middle of the two-coloured map, so
            // the colour tells the sign.
            QCOMPARE(view->look.range->lo, -view->look.range->hi);
            QVERIFY(view->look.range->hi > 0);
            QVERIFY(view->colourBar);
            // The colour bar reads as the readout does: round values in per
            // cent (degrees for the rotation) across the range.
            const double factor = m == 3 ? 180.0 / 3.14159265358979323846 : 100.0;
            const ColourBarContent bar = view->colourBarContent();
            QCOMPARE(bar.unit, m == 3 ? QString("\u00b0") : QString("%"));
            QVERIFY(bar.scale.ticks.size() >= 2);
            // The range is kept in plain fractions and radians and only the display is scaled:
            // 0.05 becomes 5 per cent, and 0.01 rad about 0.57 degrees.
            const double reach = view->look.range->hi * factor;
            for (const quvo::BarTick& tick : bar.scale.ticks)
                QVERIFY2(std::fabs(tick.value) <= reach * (1 + 1e-9), qPrintable(QString::number(tick.value)));
            // Keeps the labels from crowding around zero: with a reach of 5 the largest must be
            // above 1.
            QVERIFY(bar.scale.ticks.back().value > reach / 5);
            // The window's image holds the unscaled value, and comparing it with its own map also
            // catches windows opened in another order.
            QCOMPARE(imageOf(frame).getreal(40, 30), want[m]->getel(40, 30));
            // The readout in per cent, the rotation in degrees.
            grab(view);
            mainFrame()->MDIActivate(frame);
            mouseMove(view, 20, 20);
            QVERIFY2(QString::fromStdString(pane(mainFrame()->statusbar.CommandToIndex(ID_INDICATOR_EXACT))).contains(m == 3 ? "\u00b0" : " %"),
                     pane(mainFrame()->statusbar.CommandToIndex(ID_INDICATOR_EXACT)).c_str());
        }
    }

    void anImageWithoutALatticeGivesOneBoxAndNoWindow() {
        // The three commands share the search for a lattice. Each gets a fresh workbench, so its
        // boxes and windows are counted alone.
        for (UINT id : {ID_ANALYZE_LATTICE, ID_ANALYZE_STRAIN, ID_FILTER_BRAGG}) {
            QVERIFY(start({fixture("grey-3x2.gif")}));
            grab(activeView());
            // Emptied after the image has been opened and drawn, so that what is counted comes
            // from the command.
            boxes().clear();
            // The command counts as carried out although it finds no lattice; the failure is told
            // by the box.
            QVERIFY(command(id));
            settle();
            QCOMPARE(boxes().size(), 1);
            QVERIFY2(boxes().front().contains("no lattice found: 0 spots"), qPrintable(boxes().front()));
            // Still just the source image.
            QCOMPARE(frames().size(), std::size_t(1));
            stop();
        }
    }
};

int main(int argc, char** argv) { return runWorkbenchTests<LatticeWorkbenchTest>(argc, argv); }

#include "lattice_workbench_test.moc"
