// Zoom, fit and pan: the scale steps from menus, keys, toolbar and wheel,
// exact element blocks, the readout that names the element under the pointer
// at every scale (this program also runs at a device pixel ratio of 2), the
// scale and exact panes, and where new windows open.
#include "workbench_support.h"

#include "test_env.h"
#include "zoom_steps.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>

#include <vector>

using namespace wb;

namespace {

// Null if the view's widget is no scroll area. The callers use the result unchecked, so this holds
// only for views built on one.
QAbstractScrollArea* areaOf(CQuvoView* view) { return qobject_cast<QAbstractScrollArea*>(view->GetWidget()); }

// Mouse positions in these tests are relative to the viewport, which leaves out the frame and the
// scroll bars. It is also the widget that receives the events.
QWidget* viewportOf(CQuvoView* view) { return areaOf(view)->viewport(); }

// An image whose byte at (x, y) is value(x, y), registered under the view's frame.
template <class F>
void showImage(CQuvoView* view, int w, int h, F value) {
    // Elements are stored column by column: with h = 30, element (2, 5) is byte 2 * 30 + 5 = 65.
    // The width is widened before multiplying so that the product is computed as size_t.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(w) * h);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            bytes[static_cast<std::size_t>(x) * h + y] = static_cast<unsigned char>(value(x, y));
    view->GetDocument()->docimg.addmember(VBfns(Image(w, h, bytes.data(), "test")), frameOf(view)->GetSafeHwnd());
    grab(view);
}

// Reads back the stored byte, so the tests compare with what the document holds. Values above 255
// given to showImage are cut to their low eight bits, and the expected number is cut with them.
unsigned char byteAt(CQuvoView* view, int x, int y) {
    return view->GetDocument()->docimg.getmember(frameOf(view)->GetSafeHwnd()).getbyte(x, y);
}

// Takes a fractional position, which a QPoint could not carry. sendEvent() delivers it before
// returning, so the status bar panes can be read on the next line.
void moveTo(CQuvoView* view, QPointF pos) {
    QMouseEvent event(QEvent::MouseMove, pos, viewportOf(view)->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(viewportOf(view), &event);
}

// The delta is Qt's angle in eighths of a degree: 120 is one notch of a usual wheel, positive away
// from the user. The pixel delta is left empty, so a view has only the angle to go by.
void wheel(CQuvoView* view, QPointF pos, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(pos, viewportOf(view)->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewportOf(view), &event);
}

// Looked up by id, so these two panes may move within the status bar. The x and y panes are read
// by their fixed places, 1 and 2.
std::string scalePane() { return pane(mainFrame()->statusbar.CommandToIndex(ID_INDICATOR_SCALE)); }
std::string exactPane() { return pane(mainFrame()->statusbar.CommandToIndex(ID_INDICATOR_EXACT)); }

// The view's frame large enough for a picture of w x h pixels.
void roomFor(CQuvoView* view, int w, int h) {
    // Whatever surrounds the viewport keeps its size: a 320 x 350 window with a 300 x 300 viewport
    // becomes 520 x 450 when 500 x 400 is asked for. Scroll bars that appear or vanish through the
    // resize shift the result by their width.
    QMdiSubWindow* sub = frameOf(view)->subWindow();
    sub->resize(sub->size() - viewportOf(view)->size() + QSize(w, h));
    settle();
}

}  // namespace

class ViewZoomTest : public QObject {
    Q_OBJECT

private slots:
    // The workbench is not started here, because one test passes start() a file to open. Every
    // test therefore calls start() itself.
    void init() { boxes().clear(); }
    void cleanup() { stop(); }

    void commandsStepThroughTheScales() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        grab(view);
        QVERIFY(command(ID_VIEW_ACTUAL_SIZE));
        QCOMPARE(scalePane(), std::string("100%"));
        const char* expected[] = {"3.125%", "6.25%", "12.5%", "25%", "50%", "100%", "200%", "300%",
                                  "400%",   "600%",  "800%",  "1200%", "1600%", "2400%", "3200%"};
        // 100% is the sixth entry of the table, so five steps down end on the first, 3.125%.
        for (int i = 0; i < 5; ++i)
            QVERIFY(command(ID_VIEW_ZOOM_OUT));
        QVERIFY(!command(ID_VIEW_ZOOM_OUT));  // disabled at the smallest step
        // Fifteen scales have fourteen steps between them. The last round only checks 3200%, and
        // the refused step after the loop shows that this is the end.
        for (int i = 0; i < 15; ++i) {
            QCOMPARE(scalePane(), std::string(expected[i]));
            if (i < 14)
                QVERIFY(command(ID_VIEW_ZOOM_IN));
        }
        QVERIFY(!command(ID_VIEW_ZOOM_IN));
        QVERIFY(command(ID_VIEW_ACTUAL_SIZE));
        QCOMPARE(scalePane(), std::string("100%"));
        // The keys and the toolbar reach the same commands.
        const struct {
            // The rows build on one another: from 100% the keys give 200%, 300%, 200% and 100%
            // again. A row added or moved changes what the later ones must expect.
            QKeySequence key;
            std::string scale;
        } keys[] = {{QKeySequence(Qt::CTRL | Qt::Key_Equal), "200%"},
                    {QKeySequence(Qt::CTRL | Qt::Key_Plus), "300%"},
                    {QKeySequence(Qt::CTRL | Qt::Key_Minus), "200%"},
                    {QKeySequence(Qt::CTRL | Qt::Key_0), "100%"}};
        for (const auto& k : keys) {
            QAction* hit = nullptr;
            // Finds the command that owns the key and triggers its action. No key event is sent,
            // so this checks the assignment and not the delivery of keys.
            for (UINT id : {ID_VIEW_ZOOM_IN, ID_VIEW_ZOOM_OUT, ID_VIEW_ACTUAL_SIZE})
                if (mainFrame()->commandAction(id)->shortcuts().contains(k.key))
                    hit = mainFrame()->commandAction(id);
            QVERIFY2(hit, qPrintable(k.key.toString()));
            hit->trigger();
            QCOMPARE(scalePane(), k.scale);
        }
        // Compares the whole list, so a second key for this command fails here.
        QCOMPARE(mainFrame()->commandAction(ID_VIEW_FIT)->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_F)});
        QToolBar* bar = mainFrame()->mainWindow()->findChild<QToolBar*>("zoombar");
        QVERIFY(bar);
        QList<QAction*> buttons = bar->actions();
        QCOMPARE(buttons.size(), 3);
        // Pointers are compared: the buttons are the very actions of the menu commands, so both
        // share one enabled state and one handler.
        QCOMPARE(buttons[0], mainFrame()->commandAction(ID_VIEW_ZOOM_IN));
        QCOMPARE(buttons[1], mainFrame()->commandAction(ID_VIEW_ZOOM_OUT));
        QCOMPARE(buttons[2], mainFrame()->commandAction(ID_VIEW_FIT));
        // Fails with the texts if a message box came up during any of the steps.
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void enlargedElementsAreExactBlocks_data() {
        QTest::addColumn<int>("k");
        for (int k : {2, 3, 4, 6})
            QTest::addRow("%d", k) << k;
    }
    void enlargedElementsAreExactBlocks() {
        QFETCH(int, k);
        QVERIFY(start());
        CQuvoView* view = activeView();
        // Neighbours differ everywhere, so a smoothed or shifted block shows.
        showImage(view, 40, 30, [](int x, int y) { return (x * 37 + y * 101) % 256; });
        view->setScale({k, 1});
        // The viewport is to hold the whole enlarged picture, so that screen position (0, 0) is
        // the corner of element (0, 0) and no scroll offset enters the sums below.
        roomFor(view, 40 * k, 30 * k);
        const QImage shot = grab(view).convertToFormat(QImage::Format_RGB32);
        // The grabbed image is addressed in device pixels. At a ratio of 2, screen position (5, 3)
        // is read at (10, 6), the first device pixel of that position.
        const qreal dpr = shot.devicePixelRatio();
        for (int sy = 0; sy < 30 * k; ++sy)
            for (int sx = 0; sx < 40 * k; ++sx) {
                // Integer division gives the block: at k = 3 the positions 0 to 2 belong to
                // element 0 and 3 to 5 to element 1. Neighbours differ by 37 across and 101 down,
                // modulo 256, so a block that is one pixel off shows at its edge.
                const int want = byteAt(view, sx / k, sy / k);
                const QRgb got = shot.pixel(static_cast<int>(sx * dpr), static_cast<int>(sy * dpr));
                if (qRed(got) != want || qBlue(got) != want)
                    QFAIL(qPrintable(QStringLiteral("screen (%1,%2) shows %3, element (%4,%5) is %6")
                                         .arg(sx).arg(sy).arg(qRed(got)).arg(sx / k).arg(sy / k).arg(want)));
            }
    }

    // A picture that only picked single elements would show 0 or 254 here, and on columns always
    // the same one, as the picked columns lie an even number apart. The mean (0 + 254) / 2 = 127
    // appears only if both kinds of element are weighed equally.
    void reducedPicturesAverageAFineLattice() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        // Columns, rows and a checkerboard of 0 and 254: each averages to 127.
        for (int kind = 0; kind < 3; ++kind) {
            showImage(view, 512, 512, [kind](int x, int y) {
                const int phase = kind == 0 ? x : kind == 1 ? y : x + y;
                return phase % 2 ? 254 : 0;
            });
            for (ViewScale s : {ViewScale{1, 2}, ViewScale{1, 4}, ViewScale{1, 8}, ViewScale{1, 32}}) {
                view->setScale(s);
                const QImage shot = grab(view).convertToFormat(QImage::Format_RGB32);
                // The side of the reduced picture in pixels, 256 at 1/2 and 16 at 1/32. The loop
                // takes eight samples along the diagonal, 32 and 2 pixels apart in these two
                // cases.
                const int n = 512 * s.num / s.den;
                for (int p = 0; p < n; p += std::max(1, n / 8)) {
                    // At a device pixel ratio of 2 the same numbers address the first half of the
                    // picture, so they stay inside it. A difference of 1 is allowed for rounding.
                    const int g = qGreen(shot.pixel(p, p));
                    QVERIFY2(std::abs(g - 127) <= 1, qPrintable(QStringLiteral("kind %1 scale 1/%2: %3")
                                                                      .arg(kind).arg(s.den).arg(g)));
                }
            }
        }
    }

    void theReadoutNamesTheElementUnderThePointer_data() {
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<QPoint>("element");
        QTest::addColumn<QPoint>("atRatio2");
        // Positions between pixels are what a device pixel ratio of 1.25, 1.5
        // or 2 gives. A position names the device pixel under it: reduced, a
        // device pixel at ratio 2 holds half as many elements as a client
        // pixel, and its start picks one of them.
        QTest::newRow("1:1 whole") << 1 << 1 << QPointF(10, 20) << QPoint(10, 20) << QPoint(10, 20);
        QTest::newRow("1:1 fraction rounds down") << 1 << 1 << QPointF(10.75, 20.5) << QPoint(10, 20) << QPoint(10, 20);
        QTest::newRow("1:1 quarter") << 1 << 1 << QPointF(0.25, 0.75) << QPoint(0, 0) << QPoint(0, 0);
        QTest::newRow("x3 first pixel") << 3 << 1 << QPointF(30, 60) << QPoint(10, 20) << QPoint(10, 20);
        // 32.9 / 3 is 10.97 and 62.5 / 3 is 20.83, both rounded down. The next row starts at 33 /
        // 3 = 11, so the two rows together fix the edge of the block.
        QTest::newRow("x3 last pixel") << 3 << 1 << QPointF(32.9, 62.5) << QPoint(10, 20) << QPoint(10, 20);
        QTest::newRow("x3 next element") << 3 << 1 << QPointF(33, 63) << QPoint(11, 21) << QPoint(11, 21);
        QTest::newRow("x4 fraction") << 4 << 1 << QPointF(43.5, 3.99) << QPoint(10, 0) << QPoint(10, 0);
        QTest::newRow("1/2 whole") << 1 << 2 << QPointF(10, 20) << QPoint(20, 40) << QPoint(20, 40);
        // At ratio 2 the position 10.5 is device pixel 21 and 20.75 is device pixel 41. One device
        // pixel holds one element here, which gives (21, 41). At ratio 1 the pixels are 10 and 20,
        // two elements each, which gives (20, 40).
        QTest::newRow("1/2 half pixel") << 1 << 2 << QPointF(10.5, 20.75) << QPoint(20, 40) << QPoint(21, 41);
        // A device pixel at ratio 2 holds two elements here: 10.25 falls in device pixel 20,
        // element 40, and 20.5 in device pixel 41, element 82.
        QTest::newRow("1/4 quarters") << 1 << 4 << QPointF(10.25, 20.5) << QPoint(40, 80) << QPoint(40, 82);
    }
    void theReadoutNamesTheElementUnderThePointer() {
        QFETCH(int, num);
        QFETCH(int, den);
        QFETCH(QPointF, pos);
        QFETCH(QPoint, element);
        QFETCH(QPoint, atRatio2);
        QVERIFY(start());
        CQuvoView* view = activeView();
        showImage(view, 300, 300, [](int x, int y) { return (x + 3 * y) % 256; });
        const qreal dpr = viewportOf(view)->devicePixelRatioF();
        // The table has expected elements for these two ratios only, so any other ratio fails here
        // and not with a misleading mismatch further down.
        QVERIFY(dpr == 1 || dpr == 2);
        if (dpr == 2)
            element = atRatio2;
        view->setScale({num, den});
        roomFor(view, 300, 300);
        // With the scroll position at the origin, the expected elements follow from the position
        // and the scale alone.
        view->ScrollToPosition(CPoint(0, 0));
        QCOMPARE(view->elementAt(pos), element);
        moveTo(view, pos);
        char x[32], y[32];
        // Three significant digits are exact only below 1000: 82 prints as it is, but 1024 would
        // become 1.02e+03. The exact pane checked below gives the whole number.
        std::snprintf(x, sizeof x, "x=%6.3g", static_cast<double>(element.x()));
        std::snprintf(y, sizeof y, "y=%6.3g", static_cast<double>(element.y()));
        QCOMPARE(pane(1), std::string(x));
        QCOMPARE(pane(2), std::string(y));
        QCOMPARE(exactPane(), "x " + std::to_string(element.x()) + "  y " + std::to_string(element.y()) + "  value " +
                                  std::to_string(byteAt(view, element.x(), element.y())));
        // The inverse: the element's top-left corner, and its last pixel still names it.
        const QPointF corner = view->clientPosOf(QPointF(element));
        QCOMPARE(view->elementAt(corner), element);
        // At x3, element 10 starts at 30, and 30 + 2.99 still names it. At 1:1 and below, an
        // element has no further client pixels of its own to test.
        if (num > 1)
            QCOMPARE(view->elementAt(corner + QPointF(num - 0.01, num - 0.01)), element);
    }

    void theDoubleClickZoomTakesTheElementUnderThePointer() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        showImage(view, 256, 256, [](int x, int y) { return (x * 7 + y * 3) % 256; });
        // The zoom window becomes the active view, so from here on "view" is the source that is
        // clicked and "zoomView" shows the result.
        QVERIFY(command(ID_TOOLS_ZOOM));
        CQuvoView* zoomView = activeView();
        view->setScale({2, 1});
        roomFor(view, 300, 300);
        view->ScrollToPosition(CPoint(0, 0));
        // Client (201.5, 201.5) at 2:1 is element (100, 100): the window starts at (68, 68).
        const QPointF pos(201.5, 201.5);
        QMouseEvent click(QEvent::MouseButtonDblClick, pos, viewportOf(view)->mapToGlobal(pos), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewportOf(view), &click);
        settle();
        const VBfns& zoomed = zoomView->GetDocument()->docimg.getmember(frameOf(zoomView)->GetSafeHwnd());
        QCOMPARE(zoomed.getvbx(), 256);
        // The zoom window covers 64 elements each way, from 100 - 32 = 68 to 131, and spreads them
        // over 256 bytes, four to an element. Byte 255 is thus element 68 + 255 / 4 = 131.
        QCOMPARE(int(zoomed.getbyte(0, 0)), int(byteAt(view, 68, 68)));
        QCOMPARE(int(zoomed.getbyte(255, 255)), int(byteAt(view, 131, 131)));
    }

    void theLastRowAndColumnAreReachable() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        // Only the last row and column hold 200, so a scroll range one element too short shows a
        // 10 in the corner.
        showImage(view, 256, 256, [](int x, int y) { return x == 255 || y == 255 ? 200 : 10; });
        view->setScale({3, 1});
        roomFor(view, 200, 200);
        auto* area = areaOf(view);
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        // Read after scrolling, since scroll bars take their room from the viewport. Half a pixel
        // inside the far corner lies in the last pixel: with a viewport of 200 the range ends at
        // 768 - 200 = 568, and (568 + 199.5) / 3 rounds down to 255.
        const QSize vp = viewportOf(view)->size();
        moveTo(view, QPointF(vp.width() - 0.5, vp.height() - 0.5));
        QCOMPARE(exactPane(), std::string("x 255  y 255  value 200"));
        const QImage shot = grab(view).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(qRed(shot.pixel(shot.width() - 1, shot.height() - 1)), 200);
    }

    void wheelScrollsAndCtrlWheelZoomsAboutThePointer() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        // Even at 1/2 the picture is 600 pixels wide in a viewport of about 300, so there is room
        // to scroll at the three scales used and the end of the range does not disturb the
        // position under the pointer.
        showImage(view, 1200, 1200, [](int x, int y) { return (x ^ y) & 0xff; });
        view->setScale({1, 1});
        roomFor(view, 300, 300);
        auto* area = areaOf(view);
        view->ScrollToPosition(CPoint(500, 500));
        const QPointF pointer(150.25, 120.75);
        moveTo(view, pointer);
        // At 1:1, scrolled to 500, this is element (650, 620). To keep 650 under the pointer at
        // 2:1 the view has to scroll to about 1300 - 150 = 1150.
        const QPoint before = view->elementAt(pointer);
        wheel(view, pointer, 120, Qt::ControlModifier);
        QCOMPARE(view->scale().num, 2);
        QCOMPARE(view->elementAt(pointer), before);
        // Two notches in one event have to count as two steps, from 2:1 through 1:1 to 1/2.
        wheel(view, pointer, -240, Qt::ControlModifier);
        QCOMPARE(view->scale().den, 2);
        // Reduced, a pixel holds two elements: the pointer stays on the pixel.
        QVERIFY((view->elementAt(pointer) - before).manhattanLength() <= 2);
        // The panes follow the zoom without a pointer move.
        const QPoint now = view->elementAt(pointer);
        // The last pointer move came before both zooms, so a readout refreshed only by moves would
        // still name the old position. The value is cut off because only the position matters
        // here.
        QCOMPARE(exactPane().substr(0, exactPane().find("  value")),
                 "x " + std::to_string(now.x()) + "  y " + std::to_string(now.y()));
        // At 1:1 and scrolled to the origin, the y readout after the scroll is simply 120, the
        // whole part of the pointer's height, plus the scroll bar's value.
        view->setScale({1, 1});
        area->horizontalScrollBar()->setValue(0);
        area->verticalScrollBar()->setValue(0);
        wheel(view, pointer, -120, Qt::NoModifier);
        QVERIFY(area->verticalScrollBar()->value() > 0);
        QCOMPARE(area->horizontalScrollBar()->value(), 0);
        // The readout follows the scroll too.
        QCOMPARE(pane(2), std::string(QString::asprintf("y=%6.3g", double(120 + area->verticalScrollBar()->value()))
                                          .toLatin1()));
        wheel(view, pointer, -120, Qt::ShiftModifier);
        QVERIFY(area->horizontalScrollBar()->value() > 0);
    }

    void middleDragPans() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        showImage(view, 800, 800, [](int x, int y) { return (x + y) & 0xff; });
        view->setScale({1, 1});
        roomFor(view, 300, 300);
        auto* area = areaOf(view);
        area->horizontalScrollBar()->setValue(200);
        area->verticalScrollBar()->setValue(200);
        QWidget* vp = viewportOf(view);
        // The press fixes the point the picture is held by. The move ends 50 left of it and 20
        // above, which raises the scroll values from 200 to 250 and 220, well inside the range of
        // an 800 pixel picture.
        QTest::mousePress(vp, Qt::MiddleButton, Qt::NoModifier, QPoint(150, 150));
        // A move has no button of its own. The held one is given in the set of pressed buttons,
        // which is how Qt describes a drag.
        QMouseEvent drag(QEvent::MouseMove, QPointF(100, 130), vp->mapToGlobal(QPointF(100, 130)), Qt::NoButton,
                         Qt::MiddleButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &drag);
        QTest::mouseRelease(vp, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 130));
        // The picture moves with the pointer: 50 left and 20 up.
        QCOMPARE(area->horizontalScrollBar()->value(), 250);
        QCOMPARE(area->verticalScrollBar()->value(), 220);
    }

    void fitToWindowAndTile() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        showImage(view, 64, 64, [](int x, int y) { return x * 4 + y; });
        roomFor(view, 500, 400);
        QVERIFY(command(ID_VIEW_FIT));
        // Here the height decides.
        QCOMPARE(scalePane(), std::string("600%"));  // 384 fits 400, 512 does not
        showImage(view, 3000, 1000, [](int x, int y) { return x + y; });
        // Here the width decides: an eighth of 3000 is 375, which fits 500, while the next step,
        // 25%, would need 750.
        QVERIFY(command(ID_VIEW_FIT));
        QCOMPARE(scalePane(), std::string("12.5%"));  // 375 x 125
        QVERIFY(command(ID_TOOLS_FFT));
        QVERIFY(command(ID_WINDOW_TILE_HORZ));
        settle();
        // After tiling, both directions have to fit, and the next larger step has to overflow in
        // at least one of them. Together these say that the scale is the largest that fits.
        for (CMDIChildWnd* f : frames()) {
            CQuvoView* v = viewOf(f);
            const QSize room = v->MaximumClientSize();
            QVERIFY(pictureExtent(v->imgx, v->scale()) <= room.width());
            QVERIFY(pictureExtent(v->imgy, v->scale()) <= room.height());
            // Looking one step up needs a frame that is not at the last step already.
            const ViewScale larger = zoom::kSteps[zoom::stepOf(v->scale()) + 1];
            QVERIFY(pictureExtent(v->imgx, larger) > room.width() || pictureExtent(v->imgy, larger) > room.height());
        }
    }

    void largeImagesOpenReducedAndDerivedFramesKeepTheScale() {
        QTemporaryDir dir;
        const QString img = dir.filePath("large.img");
        {
            // The inner block closes both files, which writes out their buffered bytes, before
            // start() opens the image.
            QFile f(img);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray bytes(1024 * 1024, char(0));
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i % 1024) ^ (i / 1024));
            // The pixel file is bare bytes. The .inf file beside it, with the same base name,
            // carries the numbers 1024, 1024 and 1, a line each.
            f.write(bytes);
            QFile inf(dir.filePath("large.inf"));
            QVERIFY(inf.open(QIODevice::WriteOnly));
            inf.write("1024\n1024\n1\n");
        }
        QVERIFY(start({img.toStdString()}));
        CQuvoView* view = activeView();
        grab(view);
        // The whole image shows, at the largest step that fits the main area.
        auto* area = areaOf(view);
        // A scroll range that ends at 0 means there is nothing to scroll to, so the whole picture
        // is visible.
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(area->verticalScrollBar()->maximum(), 0);
        QVERIFY(view->scale().den > 1);
        const QSize mdi = mainFrame()->MDIClientSize();
        const ViewScale larger = zoom::kSteps[zoom::stepOf(view->scale()) + 1];
        // A lower bound for the scale, with some allowance for frames. If the smaller side of the
        // area is 600, the limit is 540 - 60 = 480: an image opened at 1/4 passes, since 1/2 would
        // take 512, but at 1/8 the next step takes only 256 and fails.
        QVERIFY(pictureExtent(1024, larger) > std::min(mdi.width(), mdi.height()) * 9 / 10 - 60);
        // The spectrum opens at the same scale, centred on its zero frequency.
        view->setScale(zoom::kSteps[zoom::stepOf(view->scale()) + 2]);
        // The source was just made two steps larger than what fitted. The spectrum takes over that
        // scale and is then too big for the area, which is what makes its placement and scroll
        // position worth checking.
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        grab(spectrum);
        // Larger than the area at that scale, it still opens wholly inside it.
        const QRect placed = frameOf(spectrum)->subWindow()->geometry();
        QVERIFY2(QRect(QPoint(0, 0), mainFrame()->MDIClientSize()).contains(placed),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width())
                                .arg(placed.height())));
        QCOMPARE(spectrum->scale().num, view->scale().num);
        QCOMPARE(spectrum->scale().den, view->scale().den);
        const QSize vp = viewportOf(spectrum)->size();
        // Zero frequency of a 1024 spectrum is element 512 each way. The check below allows two
        // elements, since the middle of the viewport can fall between pixels and a reduced pixel
        // holds several elements.
        const QPoint centre = spectrum->elementAt(QPointF(vp.width() / 2.0, vp.height() / 2.0));
        // Centred, unless the scroll range ends first (a small screen).
        auto* bars = areaOf(spectrum);
        const bool xEnd = bars->horizontalScrollBar()->value() == bars->horizontalScrollBar()->maximum();
        const bool yEnd = bars->verticalScrollBar()->value() == bars->verticalScrollBar()->maximum();
        QVERIFY2((std::abs(centre.x() - 512) <= 2 || xEnd) && (std::abs(centre.y() - 512) <= 2 || yEnd),
                 qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
        // Without this the test could pass on a spectrum that was never scrolled. At least one bar
        // must have left its start.
        QVERIFY(bars->horizontalScrollBar()->value() > 0 || bars->verticalScrollBar()->value() > 0);
        moveTo(spectrum, QPointF(vp.width() / 2.0, vp.height() / 2.0));
        const std::string exact = exactPane();
        // The readout begins with "u " over a spectrum and with "x " over an image. rfind() from
        // position 0 matches only at the start of the text.
        QVERIFY2(exact.rfind("u ", 0) == 0, exact.c_str());
    }

    void aPrintedPageCarriesTheImagesOwnPixels() {
        const QString gs = QStandardPaths::findExecutable("gs");
        // A missing gs fails the test and does not skip it.
        QVERIFY2(!gs.isEmpty(), "Ghostscript (gs) renders the page; scripts/test installs it");
        QTemporaryDir dir;
        QVERIFY(start());
        CQuvoView* view = activeView();
        // A lattice of alternating elements with every grey level among them.
        showImage(view, 64, 48, [](int x, int y) { return (x + y) % 2 ? (x * 37 + y * 101) % 256 : 0; });
        view->setScale({3, 1});  // the page shows the image at its own size all the same
        // This is the application's own printer, so the output format and file have to be set
        // before the print command uses it.
        QPrinter* printer = theApp.GetPrinter();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir.filePath("page.pdf"));
        QVERIFY(command(ID_FILE_PRINT_DIRECT));
        // Ghostscript renders at the printer's own resolution, which makes one pixel of the PNG
        // one printer dot. The picture is expected at one dot per element, so the two can be
        // compared without scaling.
        const int dpi = printer->resolution();
        // The picture starts at the corner of the printable area, so the page margins have to be
        // added to every element position.
        const QPoint origin = printer->pageLayout().paintRectPixels(dpi).topLeft();
        QProcess render;
        render.start(gs, {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", QStringLiteral("-r%1").arg(dpi),
                          "-sOutputFile=" + dir.filePath("page.png"), dir.filePath("page.pdf")});
        // Returns false if gs does not finish within a minute.
        QVERIFY(render.waitForFinished(60000));
        QCOMPARE(render.exitCode(), 0);
        const QImage page(dir.filePath("page.png"));
        QVERIFY(!page.isNull());
        // Goes over all 64 x 48 elements. The column at x = 64, read after the loops, is the first
        // one past the picture, so a picture printed wider than one dot per element is noticed
        // there.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (qGray(page.pixel(origin.x() + x, origin.y() + y)) != byteAt(view, x, y))
                    QFAIL(qPrintable(QStringLiteral("element (%1,%2) is %3 on the page, %4 in the image")
                                         .arg(x).arg(y)
                                         .arg(qGray(page.pixel(origin.x() + x, origin.y() + y)))
                                         .arg(byteAt(view, x, y))));
        // Beside the picture the page is blank.
        QCOMPARE(qGray(page.pixel(origin.x() + 64, origin.y() + 10)), 255);
    }

    void printPreviewShowsTheImagesOwnPixels() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        showImage(view, 32, 24, [](int x, int y) { return (x + y) % 2 ? 254 : (x * 8 + y) % 256; });
        // The view is reduced to half size, while the preview still has to show the image at one
        // pixel per element.
        view->setScale({1, 2});
        QPrintPreviewWidget preview(theApp.GetPrinter());
        // Connected before the preview is shown, as the widget asks for its pages through this
        // signal and has nothing to display without a handler.
        QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, &preview, [view](QPrinter* printer) {
            CPrintInfo info;
            info.m_bPreview = true;
            info.m_pPrinter = printer;
            view->PrintPages(*printer, info);
        });
        preview.resize(1000, 1200);
        preview.show();
        // At a factor of 1 the page is meant to be drawn without scaling, which the pixel
        // comparison below relies on.
        preview.setZoomFactor(1.0);
        settle();
        const QImage shot = preview.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (shot.devicePixelRatio() != 1.0)
            QSKIP("the page is compared pixel for pixel at a device pixel ratio of 1");
        // The page somewhere in the preview shows every element, one pixel each.
        const auto matchesAt = [&](int ox, int oy) {
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x)
                    if (qRed(shot.pixel(ox + x, oy + y)) != byteAt(view, x, y))
                        return false;
            return true;
        };
        // The place of the page inside the widget is not known, so the top left 400 x 400 pixels
        // are searched. Comparing the first pixel beforehand spares most full comparisons of 768
        // elements, and the loop limits keep the whole lattice inside the shot.
        bool found = false;
        for (int oy = 0; oy + 24 <= std::min(shot.height(), 400) && !found; ++oy)
            for (int ox = 0; ox + 32 <= std::min(shot.width(), 400) && !found; ++ox)
                found = qRed(shot.pixel(ox, oy)) == byteAt(view, 0, 0) && matchesAt(ox, oy);
        QVERIFY2(found, "the lattice is not on the previewed page");
    }

    void theSpectrumReadoutGivesFrequencyPeriodAndDirection() {
        QVERIFY(start());
        // The spectrum takes over the scale of its source. At 1:1 its 256 elements fill a viewport
        // of 256, so the positions in the table are element numbers, with zero frequency at (128,
        // 128).
        activeView()->setScale({1, 1});
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        roomFor(spectrum, 256, 256);
        grab(spectrum);
        const struct {
            int x, y;
            const char* text;
        } cases[] = {
            {128, 128, "zero frequency"},
            // u 32: 32/256 cycles per pixel, a period of 8 pixels, along x.
            {160, 128, "freq 0.125 c/px  period 8 px  direction 0.0\u00b0"},
            // v -32 is up on the screen: 90 degrees.
            {128, 96, "freq 0.125 c/px  period 8 px  direction 90.0\u00b0"},
            {96, 160, "freq 0.1768 c/px  period 5.657 px  direction -135.0\u00b0"},
        };
        // For the last row u is -32 and v is 32: the frequency is 0.125 times the square root of
        // 2, 0.1768, and the period its inverse, 5.657. With v counted downwards on the screen,
        // the direction points left and down, -135 degrees.
        for (const auto& c : cases) {
            mouseMove(spectrum, c.x, c.y);
            const std::string text = exactPane();
            QVERIFY2(text.find(c.text) != std::string::npos, text.c_str());
            // The offsets from the centre have to open the text, so (160, 128) starts with "u 32
            // v 0".
            QVERIFY2(text.rfind("u " + std::to_string(c.x - 128) + "  v " + std::to_string(c.y - 128), 0) == 0,
                     text.c_str());
        }
    }
};

int main(int argc, char** argv) { return runWorkbenchTests<ViewZoomTest>(argc, argv); }

#include "view_zoom_test.moc"
