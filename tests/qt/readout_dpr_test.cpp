// The readout against the drawn picture: for every device pixel of a small
// image, a pointer message coming in through the window as the windowing
// system delivers it must name an element whose byte is the one drawn on that
// pixel, the last row and column included, and the pixels beyond the picture
// must read nothing. ctest runs this program at several QT_SCALE_FACTORs.
#include "workbench_support.h"

#include "test_env.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <vector>

using namespace wb;

namespace {

QWidget* viewportOf(CQuvoView* view) { return qobject_cast<QAbstractScrollArea*>(view->GetWidget())->viewport(); }

// A move to a position of the viewport given in device pixels, handed to the
// window the way the windowing system hands it over.
void moveToDevicePixel(CQuvoView* view, int dx, int dy) {
    QWidget* viewport = viewportOf(view);
    QWindow* window = viewport->window()->windowHandle();
    const qreal dpr = viewport->devicePixelRatioF();
    const QPointF local = QPointF(dx / dpr, dy / dpr) + viewport->mapTo(viewport->window(), QPoint(0, 0));
    static int timestamp = 0;
    qt_handleMouseEvent(window, local, window->mapToGlobal(local), Qt::NoButton, Qt::NoButton, QEvent::MouseMove,
                        Qt::NoModifier, ++timestamp);
    QCoreApplication::processEvents();
}

}  // namespace

class ReadoutDprTest : public QObject {
    Q_OBJECT

private slots:
    void init() { boxes().clear(); }
    void cleanup() { stop(); }

    void everyDevicePixelReadsTheElementDrawnThere_data() {
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::addColumn<bool>("colourBar");
        for (const auto& [num, den] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 1}, std::pair{1, 2}})
            QTest::addRow("%d/%d", num, den) << num << den << false;
        // The colour bar beside the picture moves the viewport's right edge in.
        QTest::addRow("3/1 with colour bar") << 3 << 1 << true;
    }
    void everyDevicePixelReadsTheElementDrawnThere() {
        QFETCH(int, num);
        QFETCH(int, den);
        QFETCH(bool, colourBar);
        QVERIFY(start());
        CQuvoView* view = activeView();
        QVERIFY(view);
        if (colourBar)
            QVERIFY(command(ID_VIEW_COLOUR_BAR));
        // Reduced, a screen pixel shows the mean of a den x den block, so the
        // blocks are flat; neighbouring elements (or blocks) always differ.
        const int w = 13 * den, h = 11 * den;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(w) * h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                bytes[static_cast<std::size_t>(x) * h + y] = static_cast<unsigned char>(((x / den) * 37 + (y / den) * 101) % 250 + 2);
        CMDIChildWnd* frame = frameOf(view);
        view->GetDocument()->docimg.addmember(VBfns(Image(w, h, bytes.data(), "test")), frame->GetSafeHwnd());
        frame->subWindow()->showMaximized();
        view->setScale({num, den});
        view->ScrollToPosition(CPoint(0, 0));
        settle();
        const QImage shot = grab(view).convertToFormat(QImage::Format_RGB32);
        const qreal dpr = shot.devicePixelRatio();
        QCOMPARE(dpr, viewportOf(view)->devicePixelRatioF());
        // The picture's extent in device pixels, and two pixels of background beyond.
        const int pw = static_cast<int>(std::ceil(w * num / den * dpr));
        const int ph = static_cast<int>(std::ceil(h * num / den * dpr));
        QVERIFY(shot.width() > pw + 2 && shot.height() > ph + 2);
        const VBfns& image = view->GetDocument()->docimg.getmember(frame->GetSafeHwnd());
        // The background is the base colour, which no element of this image has.
        const QRgb base = shot.pixel(pw + 1, ph + 1);
        QCOMPARE(qGray(base), 255);
        CMainFrame* main = mainFrame();
        for (int dy = 0; dy < ph + 2; ++dy)
            for (int dx = 0; dx < pw + 2; ++dx) {
                const QRgb drawn = shot.pixel(dx, dy);
                main->posmode = -2;
                moveToDevicePixel(view, dx, dy);
                const QString where = QStringLiteral("device pixel (%1, %2) at %3/%4, ratio %5")
                                          .arg(dx).arg(dy).arg(num).arg(den).arg(dpr);
                if (main->posmode == -2)
                    QFAIL(qPrintable(where + " got no pointer message"));
                if (drawn == base) {
                    if (main->posmode != -1)
                        QFAIL(qPrintable(where + QStringLiteral(" shows no picture but reads element (%1, %2)")
                                                     .arg(main->posx).arg(main->posy)));
                    continue;
                }
                if (main->posmode != 0)
                    QFAIL(qPrintable(where + QStringLiteral(" shows %1 but reads nothing").arg(qRed(drawn))));
                const int ex = static_cast<int>(main->posx);
                const int ey = static_cast<int>(main->posy);
                const int value = image.getbyte(ex, ey);
                if (value != qRed(drawn))
                    QFAIL(qPrintable(where + QStringLiteral(" shows %1 but reads element (%2, %3) of %4")
                                                 .arg(qRed(drawn)).arg(ex).arg(ey).arg(value)));
            }
        // The last drawn pixel names the last element.
        int lx = pw - 1, ly = ph - 1;
        while (shot.pixel(lx, 0) == base)
            --lx;
        while (shot.pixel(0, ly) == base)
            --ly;
        moveToDevicePixel(view, lx, ly);
        QCOMPARE(main->posmode, 0);
        // (reduced, an element of the last block)
        QCOMPARE(static_cast<int>(main->posx) / den, (w - 1) / den);
        QCOMPARE(static_cast<int>(main->posy) / den, (h - 1) / den);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }
};

int main(int argc, char** argv) {
    prepareTestEnvironment();
    QApplication app(argc, argv);
    installBoxRecorder();
    ReadoutDprTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "readout_dpr_test.moc"
