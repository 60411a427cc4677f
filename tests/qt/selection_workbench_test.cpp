// Selections and what works on them, as a user meets them: the tool group,
// rectangles and ellipses drawn by dragging, Crop, the FFT of a region,
// Measure into the Results window, masks on a spectrum with the Masked
// Inverse following every edit, and Find Peaks.
#include "workbench_support.h"

#include "analysis.h"
#include "display_dialogs.h"
#include "image_export.h"
#include "latest_worker.h"
#include "remake.h"
#include "results_window.h"
#include "selection.h"
#include "selection_dialog.h"
#include "sigmadialog.h"
#include "spectrum_edit.h"
#include "spectrum_overlay.h"
#include "test_env.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstring>

using namespace wb;

namespace {

// Mouse events go to a scroll area's viewport, not to the scroll area itself, so send() and the
// overlay lookups start here. The cast is used at once, so the view's widget must be a
// QAbstractScrollArea.
QWidget* viewportOf(CQuvoView* view) { return qobject_cast<QAbstractScrollArea*>(view->GetWidget())->viewport(); }

// Delivers one synthetic mouse event. sendEvent runs the handlers before it returns, so the effect
// can be read on the next line, and the event may live on the stack. held is the button state
// after the event: it includes the left button for a press and no longer does for a release.
void send(CQuvoView* view, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QWidget* viewport = viewportOf(view);
    QMouseEvent e(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
}

// A drag from the screen pixel at one place of the image (in elements; an
// element's top-left corner by default) to that of another.
void dragElements(CQuvoView* view, QPointF from, QPointF to) {
    // Both ends are turned into client positions before the press, so the drag fits whatever scale
    // and scroll the view has now, and nothing that happens during the drag shifts its end.
    const QPointF a = view->clientPosOf(QPointF(from));
    const QPointF b = view->clientPosOf(QPointF(to));
    send(view, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    // Two moves, one halfway and one at the end, give the view a real drag rather than a press and
    // a release far apart. A move names no changed button but keeps the left one in the held set,
    // as Qt itself does.
    send(view, QEvent::MouseMove, (a + b) / 2, Qt::NoButton, Qt::LeftButton);
    send(view, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
}

// Chooses the tool by its command, then drags. Both corner elements belong to the shape, so from
// 10 to 25 is 16 elements wide. A failed QVERIFY leaves only this helper; the calling test goes on
// to its next line.
void selectArea(CQuvoView* view, UINT tool, QPoint from, QPoint to) {
    QVERIFY(command(tool));
    dragElements(view, from, to);
}

// Looks the image up by the view's frame handle and returns a reference into the document. A test
// that needs the state before an edit therefore takes the result by value, as the tests do with
// source and before.
const VBfns& imageOf(CQuvoView* view) { return view->GetDocument()->docimg.getmember(view->framehwnd); }

// Two cosines, along x and along y, on a mean of 128.
VBfns lattice(int w, int h, double fx, double fy) {
    // The bytes lie column by column: element (x, y) is at x * h + y, so with h = 96 the element
    // (1, 0) is byte 96. Swapping the two would turn the lattice on its side.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(w) * h);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            // fx and fy count cycles over the whole width and height, so a whole number falls
            // exactly on one FFT bin and 9.3 falls between two. The value stays between 128 - 100
            // = 28 and 128 + 100 = 228, so the rounded result fits a byte.
            const double v = 128 + 50 * std::cos(2 * M_PI * fx * x / w) + 50 * std::cos(2 * M_PI * fy * y / h);
            bytes[static_cast<std::size_t>(x) * h + y] = static_cast<unsigned char>(std::lround(v));
        }
    return VBfns(Image(w, h, bytes.data(), "lattice"));
}

// Starts with a lattice in the first frame, painted; by default at
// frequencies between bins.
CQuvoView* startWithLattice(int w = 128, int h = 96, double fx = 9.3, double fy = 13.6) {
    // A null return stands for a program that did not start, which is why each caller checks the
    // view with QVERIFY before it uses it.
    if (!start())
        return nullptr;
    CQuvoView* view = activeView();
    // Only the image under the frame's handle is put in; the window keeps its title. That is why
    // the captions and labels in these tests still read "Empty (Test Pattern)" although the
    // lattice is shown.
    view->GetDocument()->docimg.addmember(lattice(w, h, fx, fy), frameOf(view)->GetSafeHwnd());
    grab(view);
    return view;
}

// A 64 x 48 lattice shown at 4:1 from its top-left corner.
CQuvoView* startMagnified() {
    CQuvoView* view = startWithLattice(64, 48);
    if (!view)
        return nullptr;
    // At 4:1 the lattice takes 256 x 192 screen pixels, so one element is four pixels wide and a
    // drag can aim at a handle or at a part of an element.
    view->setScale({4, 1});
    view->ScrollToPosition(CPoint(0, 0));
    settle();
    return view;
}

// Finds the first results window among the MDI children, or null when none has been opened. The
// cast is made on the widget inside each subwindow, since the subwindow itself is only its frame.
ResultsWindow* resultsWindow() {
    for (QMdiSubWindow* sub : mainFrame()->mdiArea()->subWindowList())
        if (auto* r = qobject_cast<ResultsWindow*>(sub->widget()))
            return r;
    return nullptr;
}

// The texts of one row from left to right, to compare a whole row at once. Each column must hold
// an item in that row, because item() gives null for a cell never filled.
QStringList rowOf(QTableWidget* table, int row) {
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c)
        cells << table->item(row, c)->text();
    return cells;
}

// Must be called before the command that opens the dialog. The command blocks in the modal
// dialog's own event loop, and the zero timer fires inside that loop, fills in the field and
// accepts. If another dialog or none is in front, nothing is typed.
void answerWidth(const QString& text) {
    QTimer::singleShot(0, [text] {
        auto* dialog = qobject_cast<SigmaDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->findChild<QLineEdit*>(QStringLiteral("sigma1"))->setText(text);
        dialog->accept();
        // A dialog that refuses its input stays visible after accept(). Rejecting it then ends the
        // modal loop; otherwise the command would never return and the test would hang.
        if (dialog->isVisible())
            dialog->reject();
    });
}

// The colour a grab shows at a client position (grabs are in device pixels).
QColor colourAt(const QImage& shot, QPointF client) {
    // Scales the client position by the ratio of the grab: at a ratio of 2, the client position
    // (10, 5) is read from pixel (20, 10).
    return shot.pixelColor((client * shot.devicePixelRatio()).toPoint());
}

// Expected texts go through the library's own number format, so the comparison with table cells is
// of digits as shown, not of rounded values.
QString number(double v) { return QString::fromStdString(quvo::formatNumber(v)); }

}  // namespace

// Qt Test runs each private slot as a test of its own, with init() before it and cleanup() after
// it. The tests share no windows, only the static state that init() resets.
class SelectionWorkbenchTest : public QObject {
    Q_OBJECT

private slots:
    // The list of message box texts and the chosen tool are shared by the whole process and
    // outlive stop(). Without the reset, a box or a tool left by one test would change the result
    // of the next.
    void init() {
        boxes().clear();
        Selection::setTool(Selection::Tool::line);
    }
    // Qt Test calls this after a failed test as well, so the next one does not start with windows
    // left open.
    void cleanup() { stop(); }

    // Carries one rectangle through drags, keys and typed values. Each step starts from the result
    // of the step before, so changing one expected value moves those after it.
    void rectanglesMoveResizeAndTakeTypedNumbers() {
        CQuvoView* view = startMagnified();
        QVERIFY(view);
        Selection* s = Selection::of(view->GetWidget());
        QStatusBar* status = mainFrame()->statusbar.statusBar();
        selectArea(view, ID_IMAGE_TOOL_RECTANGLE, {10, 10}, {25, 25});
        // Columns 10 to 25 and rows 10 to 25 are both counted with their ends: 25 - 10 + 1 = 16.
        QCOMPARE(view->selectedRectangle(), std::optional<QRect>(QRect(10, 10, 16, 16)));
        // The width is the number of pixels covered.
        QCOMPARE(status->currentMessage(), QString("x 10  y 10  width 16  height 16 pixels"));
        // A drag from inside moves it; from the bottom-right handle resizes it, the top-left corner staying.
        dragElements(view, {15, 15}, {20, 18});
        // The pointer went by (5, 3), so the corner goes from (10, 10) to (15, 13) and the size
        // stays.
        QCOMPARE(view->selectedRectangle(), std::optional<QRect>(QRect(15, 13, 16, 16)));
        // The handle sits at the outer corner, (15 + 16, 13 + 16) = (31, 29). The element under
        // the pointer at the end becomes the last one inside: the width is 40 - 15 + 1 = 26 and
        // the height 35 - 13 + 1 = 23.
        dragElements(view, {31, 29}, {40, 35});
        QCOMPARE(view->selectedRectangle(), std::optional<QRect>(QRect(15, 13, 26, 23)));
        // Moved past the image's edge, it stops there.
        dragElements(view, {20, 20}, {63, 0});
        // The drag asks for (15 + 43, 13 - 20) = (58, -7). The left edge can reach at most 64 - 26
        // = 38 and the top at least 0, so the rectangle is shifted back and not cut.
        QCOMPARE(view->selectedRectangle(), std::optional<QRect>(QRect(38, 0, 26, 23)));

        // Arrow keys: one pixel, ten with Shift, kept on the image.
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            QRect after;
        } keys[] = {
            {Qt::Key_Right, Qt::NoModifier, QRect(38, 0, 26, 23)},
            {Qt::Key_Left, Qt::NoModifier, QRect(37, 0, 26, 23)},
            {Qt::Key_Down, Qt::ShiftModifier, QRect(37, 10, 26, 23)},
            {Qt::Key_Down, Qt::ShiftModifier, QRect(37, 20, 26, 23)},
            {Qt::Key_Down, Qt::ShiftModifier, QRect(37, 25, 26, 23)},
            {Qt::Key_Left, Qt::ShiftModifier, QRect(27, 25, 26, 23)},
        };
        // The rows build on each other, so their order matters. The first meets the right edge and
        // stays at 38. The third Shift+Down would go from 20 to 30 but stops at 48 - 23 = 25, the
        // last place where the whole height fits.
        for (const auto& k : keys) {
            QKeyEvent press(QEvent::KeyPress, k.key, k.mods);
            QApplication::sendEvent(view->GetWidget(), &press);
            QCOMPARE(view->selectedRectangle(), std::optional<QRect>(k.after));
        }
        QCOMPARE(status->currentMessage(), QString("x 27  y 25  width 26  height 23 pixels"));

        // An ellipse moves the same way; the line tool draws a new line even inside it.
        selectArea(view, ID_IMAGE_TOOL_ELLIPSE, {5, 5}, {24, 14});
        // The ellipse is held by its bounding box, 20 x 10 from (5, 5). The press at (10, 10) lies
        // inside it, so the drag by (2, 1) moves the box to (7, 6) and starts no new shape.
        dragElements(view, {10, 10}, {12, 11});
        QCOMPARE(view->selectedEllipse(), std::optional<QRect>(QRect(7, 6, 20, 10)));
        selectArea(view, ID_IMAGE_TOOL_LINE, {10, 10}, {20, 10});
        QVERIFY(s->line());

        // Typed numbers, in pixels and then in the unit of the pixel size (0.5 nm).
        view->GetDocument()->docimg.getmember(view->framehwnd)
            .setpixelsize(quvo::makePixelSize(0.5, 0.5, quvo::LengthUnit::nm));
        // The line tool was the last one used, so the tool is set back and the old selection
        // cleared. What the next checks see can then only come from the dialog's numbers.
        QVERIFY(command(ID_IMAGE_TOOL_RECTANGLE));
        s->clear();
        // Queues an answer to the selection dialog and must be called before the command that
        // opens it. The values are captured by copy, because the timer runs inside the dialog's
        // event loop, after this lambda has returned.
        auto type = [](const QStringList& values, bool inUnit) {
            QTimer::singleShot(0, [values, inUnit] {
                auto* d = qobject_cast<SelectionDialog*>(QApplication::activeModalWidget());
                QVERIFY(d);
                d->setInUnit(inUnit);
                const char* names[] = {"x", "y", "width", "height"};
                for (int i = 0; i < 4; ++i)
                    d->findChild<QLineEdit*>(names[i])->setText(values[i]);
                d->accept();
                // Input that was refused leaves the dialog open. Its problem text is then kept in
                // boxes(), where message boxes are counted too, and the dialog is closed so that
                // the command can return. Accepted input adds nothing there.
                if (d->isVisible()) {
                    boxes() << d->findChild<QLabel*>("problem")->text();
                    d->reject();
                }
            });
        };
        type({"8", "4", "32", "16"}, false);
        QVERIFY(command(ID_IMAGE_SELECTION));
        QCOMPARE(view->selectedRectangle(), std::optional<QRect>(QRect(8, 4, 32, 16)));
        // With 0.5 nm per pixel, 32 x 16 pixels are 16 x 8 nm, which the status line adds once a
        // pixel size is known.
        QCOMPARE(status->currentMessage(), QString("x 8  y 4  width 32  height 16 pixels (16 x 8 nm)"));
        type({"1", "2", "10", "5.2"}, true);
        QVERIFY(command(ID_IMAGE_SELECTION));
        // Lengths are divided by 0.5 nm: 1, 2 and 10 give 2, 4 and 20. 5.2 gives 10.4 and is
        // rounded to 10, so a fraction that comes from the unit is accepted, while 2.5 typed in
        // pixels is refused below.
        QCOMPARE(view->selectedRectangle(), std::optional<QRect>(QRect(2, 4, 20, 10)));
        // Refused: off the image, a fraction of a pixel, no number; the selection stays.
        for (const QStringList& bad : {QStringList{"40", "0", "32", "16"}, QStringList{"0", "0", "2.5", "4"},
                                       QStringList{"0", "0", "", "4"}}) {
            // Cleared on each pass, so the one text counted below belongs to this input. The first
            // input is refused because 40 + 32 = 72 goes past the width of 64.
            boxes().clear();
            type(bad, false);
            QVERIFY(command(ID_IMAGE_SELECTION));
            QCOMPARE(boxes().size(), qsizetype(1));
            QVERIFY(!boxes().front().isEmpty());
            QCOMPARE(view->selectedRectangle(), std::optional<QRect>(QRect(2, 4, 20, 10)));
        }
        boxes().clear();
    }

    void linesMoveByTheirEndsAndWhole() {
        CQuvoView* view = startMagnified();
        QVERIFY(view);
        Selection* s = Selection::of(view->GetWidget());
        // The rectangle tool is chosen on purpose: a drag that missed the line would draw a
        // rectangle, so the checks below show that taking hold of the line comes before drawing.
        QVERIFY(command(ID_IMAGE_TOOL_RECTANGLE));
        s->setLine(QLineF(10, 10, 30, 10));
        // Element centres, where the line's ends are drawn.
        const auto at = [](double x, double y) { return QPointF(x + 0.5, y + 0.5); };
        QWidget* viewport = viewportOf(view);
        // Moves the pointer with no button down and then reads the cursor. A widget without a
        // cursor of its own reports its parent's, so WA_SetCursor is asked first and its absence
        // is read as the plain arrow.
        const auto cursorOver = [&](QPointF element) {
            send(view, QEvent::MouseMove, view->clientPosOf(element), Qt::NoButton, Qt::NoButton);
            return viewport->testAttribute(Qt::WA_SetCursor) ? viewport->cursor().shape() : Qt::ArrowCursor;
        };
        QCOMPARE(cursorOver(at(10, 10)), Qt::CrossCursor);
        // 0.6 of an element is 2.4 screen pixels at 4:1, still near enough to take the end and not
        // the body of the line.
        QCOMPARE(cursorOver(at(30, 10.6)), Qt::CrossCursor);
        QCOMPARE(cursorOver(at(20, 10)), Qt::SizeAllCursor);
        QCOMPARE(cursorOver(at(20, 14)), Qt::ArrowCursor);

        // Each drag moves what it took hold of by as much as the pointer moved;
        // the line stays on the image. The rectangle tool does not draw from them.
        const struct {
            QPointF from, to;
            QLineF after;
        } drags[] = {
            {at(10, 10), at(15, 20), QLineF(15, 20, 30, 10)},
            {at(30.4, 10.2), at(40.4, 30.2), QLineF(15, 20, 40, 30)},
            {at(27.5, 25), at(29.5, 22), QLineF(17, 17, 42, 27)},
            {at(30, 22), at(70, 0), QLineF(38, 0, 63, 10)},
            {at(63, 10), at(80, 60), QLineF(38, 0, 63, 47)},
        };
        // Each row starts from the line the row before left. In the fourth the pointer goes by
        // (40, -22), but the line (17, 17)-(42, 27) can only move by 63 - 42 = 21 and -17, and
        // gives (38, 0)-(63, 10) with its shape kept. In the last only the held end is stopped, at
        // (63, 47), the last element.
        for (const auto& d : drags) {
            dragElements(view, d.from, d.to);
            QVERIFY(s->line());
            QCOMPARE(s->line()->p1(), d.after.p1());
            QCOMPARE(s->line()->p2(), d.after.p2());
        }
        QVERIFY(view->hasLine);
        // The view holds its own copy of the line's ends beside the Selection's. Both must change
        // together on a drag and also on undo, which is checked again further down.
        QCOMPARE(QLineF(view->lineX0, view->lineY0, view->lineX1, view->lineY1), drags[4].after);
        QVERIFY(!view->selectedRectangle());
        // From (38, 0) to (63, 47) the steps are 25 and 47, and the root of 625 + 2209 = 2834 is
        // 53.24.
        QVERIFY2(mainFrame()->statusbar.statusBar()->currentMessage().startsWith("Line: length 53.24 pixels"),
                 qPrintable(mainFrame()->statusbar.statusBar()->currentMessage()));

        // Each drag is undone on its own.
        mainFrame()->UpdateAllCommandStates();
        // The text on the action is only current after the command states have been refreshed, so
        // the refresh has to come before this check.
        QCOMPARE(mainFrame()->commandAction(ID_EDIT_UNDO)->text(), QString("&Undo Selection"));
        QVERIFY(command(ID_EDIT_UNDO));
        QCOMPARE(*s->line(), drags[3].after);
        QVERIFY(command(ID_EDIT_UNDO));
        QCOMPARE(*s->line(), drags[2].after);
        QCOMPARE(QLineF(view->lineX0, view->lineY0, view->lineX1, view->lineY1), drags[2].after);
        QVERIFY(command(ID_EDIT_REDO));
        QCOMPARE(*s->line(), drags[3].after);

        // Away from the line a drag draws anew, with the tool's shape.
        dragElements(view, {5, 30}, {12, 40});
        QVERIFY(!s->line());
        // The start is well away from the restored line, (38, 0)-(63, 10), so this is a new shape:
        // 12 - 5 + 1 = 8 wide and 40 - 30 + 1 = 11 high. It takes the line's place.
        QCOMPARE(view->selectedRectangle(), std::optional<QRect>(QRect(5, 30, 8, 11)));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void toolGroupDrawsShapesShowsTheirSizeAndEscClears() {
        CQuvoView* view = startWithLattice();
        QVERIFY(view);
        // The group is checked like radio buttons and answers L, R and E.
        auto* main = mainFrame()->mainWindow();
        // Actions carry the object name "command" followed by the command's id, which is how the
        // tests find one without knowing its menu.
        QAction* rect = main->findChild<QAction*>(QStringLiteral("command%1").arg(ID_IMAGE_TOOL_RECTANGLE));
        QVERIFY(rect);
        QCOMPARE(rect->shortcut(), QKeySequence(Qt::Key_R));
        QCOMPARE(main->findChild<QAction*>(QStringLiteral("command%1").arg(ID_IMAGE_TOOL_ELLIPSE))->shortcut(),
                 QKeySequence(Qt::Key_E));
        QCOMPARE(main->findChild<QAction*>(QStringLiteral("command%1").arg(ID_IMAGE_TOOL_LINE))->shortcut(),
                 QKeySequence(Qt::Key_L));
        QVERIFY(command(ID_IMAGE_TOOL_RECTANGLE));
        // The check marks are read only after an idle pass, which gives the commands the chance to
        // refresh them.
        theApp.OnIdle(0);
        QVERIFY(rect->isChecked());
        QVERIFY(!main->findChild<QAction*>(QStringLiteral("command%1").arg(ID_IMAGE_TOOL_LINE))->isChecked());

        // A rectangle holds both corner elements; dragged backwards too.
        dragElements(view, {40, 30}, {10, 20});
        Selection* s = Selection::of(view->GetWidget());
        // The corners are sorted before the size is taken: from 40 back to 10 is 40 - 10 + 1 = 31
        // columns, and from 30 back to 20 is 11 rows.
        QCOMPARE(view->selectedRectangle(), std::optional<QRect>(QRect(10, 20, 31, 11)));
        QVERIFY(!view->hasLine);
        QCOMPARE(mainFrame()->statusbar.statusBar()->currentMessage(), QString("x 10  y 20  width 31  height 11 pixels"));
        // Drawn over the picture at 1:1 and at 4:1, where it moves with the image.
        const QPointF edge = view->clientPosOf(QPointF(25, 20));
        QColor c = colourAt(grab(view), edge);
        // The outline is yellow. The picture below is grey, with three equal channels, so no pixel
        // of it can be high in red and low in blue at once.
        QVERIFY2(c.red() > 200 && c.green() > 180 && c.blue() < 80, qPrintable(c.name()));
        view->setScale({4, 1});
        view->ScrollToPosition(CPoint(0, 0));
        settle();
        const QPointF edge4 = view->clientPosOf(QPointF(25, 20));
        // Makes sure that the scale really moved the edge; otherwise the same screen pixel would
        // be tested twice and the check would prove nothing. The scroll below is treated the same
        // way.
        QVERIFY(edge4 != edge);
        c = colourAt(grab(view), edge4);
        QVERIFY2(c.red() > 200 && c.green() > 180 && c.blue() < 80, qPrintable(c.name()));
        view->ScrollToPosition(CPoint(10, 10));
        settle();
        const QPointF scrolled = view->clientPosOf(QPointF(25, 20));
        QVERIFY(scrolled != edge4);
        c = colourAt(grab(view), scrolled);
        QVERIFY2(c.red() > 200 && c.green() > 180 && c.blue() < 80, qPrintable(c.name()));

        // An ellipse replaces it; the line tool gives Line Profile its line and the status its length.
        selectArea(view, ID_IMAGE_TOOL_ELLIPSE, {5, 5}, {24, 14});
        QVERIFY(!view->selectedRectangle());
        QCOMPARE(view->selectedEllipse(), std::optional<QRect>(QRect(5, 5, 20, 10)));
        view->setScale({1, 1});
        view->ScrollToPosition(CPoint(0, 0));
        // The steps are 3 to the right and 4 up, hence the length 5. The angle is counted upward
        // although y grows downward on the screen: the arc tangent of 4/3 is 53.1 degrees.
        selectArea(view, ID_IMAGE_TOOL_LINE, {0, 10}, {3, 6});
        QVERIFY(view->hasLine);
        QVERIFY(!view->selectedEllipse());
        QCOMPARE(mainFrame()->statusbar.statusBar()->currentMessage(),
                 QString::fromUtf8("Line: length 5 pixels, angle 53.1\u00b0"));

        // The key goes to the view's own widget and not to the viewport that takes the mouse. It
        // must clear both the Selection and the view's copy of the line.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(view->GetWidget(), &esc);
        QVERIFY(s->empty());
        QVERIFY(!view->hasLine);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void cropAndFftOfARegion() {
        CQuvoView* view = startWithLattice();
        QVERIFY(view);
        // Taken by value before anything is opened, to be the reference for the crop and for the
        // inverse FFT.
        const VBfns source = imageOf(view);
        // Without a rectangle, Crop still runs as a command but only shows a message that names
        // the tool to use, and no window is opened.
        QVERIFY(command(ID_IMAGE_CROP));
        QCOMPARE(boxes().size(), qsizetype(1));
        QVERIFY2(boxes().front().contains("Rectangle"), qPrintable(boxes().front()));
        QCOMPARE(frames().size(), std::size_t(1));
        boxes().clear();

        selectArea(view, ID_IMAGE_TOOL_RECTANGLE, {10, 20}, {41, 35});
        QVERIFY(command(ID_IMAGE_CROP));
        CQuvoView* crop = activeView();
        grab(crop);
        // The title lists the steps that made the window. Columns 10 to 41 and rows 20 to 35 give
        // the 32 x 16 in it.
        QCOMPARE(caption(frameOf(crop)), std::string("Empty (Test Pattern):Crop(10,20,32,16)"));
        const VBfns& cropped = imageOf(crop);
        QCOMPARE(cropped.getvbx(), 32);
        QCOMPARE(cropped.getvby(), 16);
        for (int x = 0; x < 32; x += 3)
            for (int y = 0; y < 16; y += 2)
                QCOMPARE(cropped.getreal(x, y), source.getreal(10 + x, 20 + y));

        // The FFT of the region, and its IFT gives the region back.
        mainFrame()->MDIActivate(frameOf(view));
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        grab(spectrum);
        // The crop appears as a step in the title although this FFT was asked for on the source
        // window, where the rectangle is still selected.
        QCOMPARE(caption(frameOf(spectrum)), std::string("Empty (Test Pattern):Crop(10,20,32,16):FFT"));
        QCOMPARE(imageOf(spectrum).getvbx(), 32);
        QCOMPARE(imageOf(spectrum).getfreq(), 1);
        QVERIFY(command(ID_TOOLS_IFT));
        CQuvoView* back = activeView();
        grab(back);
        for (int x = 0; x < 32; x += 3)
            for (int y = 0; y < 16; y += 2)
                QVERIFY(std::fabs(imageOf(back).getreal(x, y) - source.getreal(10 + x, 20 + y)) < 1e-3);

        // Without a selection FFT is the whole image's, as before.
        mainFrame()->MDIActivate(frameOf(view));
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The rectangle would otherwise still be selected, and the FFT would be 32 wide again and
        // not 128.
        QApplication::sendEvent(view->GetWidget(), &esc);
        QVERIFY(command(ID_TOOLS_FFT));
        QCOMPARE(caption(frameOf(activeView())), std::string("Empty (Test Pattern):FFT"));
        QCOMPARE(imageOf(activeView()).getvbx(), 128);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void measureFillsTheResultsWindow() {
        CQuvoView* view = startWithLattice();
        QVERIFY(view);
        const VBfns source = imageOf(view);
        // Builds a row in the table's column order, label first and the region's place and size
        // last. Means and sums go through number(), while counts and coordinates are plain
        // integers.
        auto expected = [&](const quvo::RegionStats& s, const quvo::Region& r) {
            return QStringList{"Empty (Test Pattern)", QString::number(s.count), number(s.mean), number(s.sd),
                               number(s.min), number(s.max), number(s.sum), QString::number(s.nonFinite),
                               QString::number(r.x), QString::number(r.y), QString::number(r.width),
                               QString::number(r.height)};
        };
        // Nothing is selected yet, so this measures the whole image and gives row 0 with the
        // region {0, 0, 128, 96}.
        QVERIFY(command(ID_ANALYZE_MEASURE));
        selectArea(view, ID_IMAGE_TOOL_RECTANGLE, {3, 4}, {12, 9});
        QVERIFY(command(ID_ANALYZE_MEASURE));
        selectArea(view, ID_IMAGE_TOOL_ELLIPSE, {20, 20}, {39, 29});
        QVERIFY(command(ID_ANALYZE_MEASURE));

        ResultsWindow* results = resultsWindow();
        QVERIFY(results);
        QCOMPARE(results->parentWidget()->windowTitle(), QString("Results - Empty (Test Pattern)"));
        QTableWidget* table = results->table(ResultsWindow::Table::measurements);
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(rowOf(table, 0), expected(quvo::imageStats(source), {0, 0, 128, 96}));
        // From (3, 4) to (12, 9) with both ends is 10 x 6, hence the count of 60 checked below.
        QCOMPARE(rowOf(table, 1), expected(quvo::regionStats(source, {3, 4, 10, 6}), {3, 4, 10, 6}));
        // The ellipse is given by its bounding box. The region columns show this box, while the
        // count holds only the elements inside the ellipse.
        QCOMPARE(rowOf(table, 2), expected(quvo::ellipseStats(source, {20, 20, 20, 10}), {20, 20, 20, 10}));
        QCOMPARE(table->item(1, 1)->text(), QString("60"));

        // CSV out to a file and onto the clipboard, header first.
        const std::string csv = results->csv(ResultsWindow::Table::measurements);
        QVERIFY(QString::fromStdString(csv).startsWith(
            "label,count,mean,sd,min,max,sum,non_finite,x,y,width,height\nEmpty (Test Pattern),12288,"));
        // One line break for the header and one for each of the three rows. The L gives the number
        // the type that std::count returns here, since QCOMPARE wants both sides of one type.
        QCOMPARE(std::count(csv.begin(), csv.end(), '\n'), 4L);
        QTemporaryDir dir;
        // Stands in for the user in the file dialog, so it must exist with its path set before the
        // export opens the dialog.
        FileDialogAnswer answer;
        answer.path = dir.filePath("results.csv");
        results->exportWithDialog();
        QCOMPARE(readFile(answer.path).toStdString(), csv);
        // The clipboard takes tabs, which a spreadsheet pastes into columns; the header says how sd is taken.
        results->copyToClipboard();
        const QStringList pasted = QApplication::clipboard()->text().split('\n');
        // Four lines that each end in a break split into five pieces, the last one empty.
        // pasted[2] is therefore table row 1, after the header and row 0.
        QCOMPARE(pasted.size(), 5);
        QCOMPARE(pasted[0], QString("label\tcount\tmean\tsd (n - 1)\tmin\tmax\tsum\tnon_finite\tx\ty\twidth\theight"));
        QCOMPARE(pasted[2], rowOf(table, 1).join('\t'));
        QCOMPARE(table->horizontalHeaderItem(3)->text(), QString("sd (n - 1)"));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void undoAndRedoTakeBackEveryWindowEdit() {
        // The whole frequencies 9 and 14 put each cosine on single bins, so a small stop takes it
        // away completely and the masked image changes clearly with each step.
        CQuvoView* view = startWithLattice(128, 96, 9, 14);
        QVERIFY(view);
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        grab(spectrum);
        QVERIFY(command(ID_FILTER_MASKED_INVERSE));
        CQuvoView* masked = activeView();
        // The masked window became active when it opened. Undo and redo act on the history of the
        // active window, so the spectrum is brought back to the front.
        mainFrame()->MDIActivate(frameOf(spectrum));
        QAction* undo = mainFrame()->commandAction(ID_EDIT_UNDO);
        QAction* redo = mainFrame()->commandAction(ID_EDIT_REDO);
        // Refreshes the commands and returns the undo and redo texts, with "-" for one that is
        // disabled. One comparison then covers both directions.
        auto states = [&] {
            mainFrame()->UpdateAllCommandStates();
            return QStringList{undo->isEnabled() ? undo->text() : "-", redo->isEnabled() ? redo->text() : "-"};
        };
        QCOMPARE(states(), (QStringList{"-", "-"}));
        QVERIFY(undo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Z)));
        QVERIFY(redo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
        QVERIFY(redo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));

        // Three spots stopped; the masked image after each.
        const QRect spots[] = {QRect(QPoint(64 + 7, 48 - 2), QPoint(64 + 12, 48 + 2)),
                               QRect(QPoint(64 - 3, 48 + 11), QPoint(64 + 3, 48 + 17)),
                               QRect(QPoint(64 + 20, 48 + 20), QPoint(64 + 25, 48 + 25))};
        // after[i] is the masked image's value at (10, 10) once i + 1 stops are in place. It
        // serves as a mark of which mask the image was made from, so after[1] is expected whenever
        // two shapes are left.
        std::vector<float> after;
        for (const QRect& r : spots) {
            // Starts each stop from an empty selection, so undoing the drag leads back to no
            // selection at all. The undo steps below show that this clear() does not count as a
            // step of its own.
            Selection::of(spectrum->GetWidget())->clear();
            selectArea(spectrum, ID_IMAGE_TOOL_RECTANGLE, r.topLeft(), r.bottomRight());
            QVERIFY(command(ID_FILTER_MASK_STOP));
            // Read straight after the command, so this relies on command() returning only when the
            // masked image has been brought up to date.
            after.push_back(imageOf(masked).getreal(10, 10));
        }
        SpectrumOverlay* overlay = SpectrumOverlay::of(viewportOf(spectrum));
        QCOMPARE(overlay->shapes().size(), std::size_t(3));
        QCOMPARE(states(), (QStringList{"&Undo Mask Stop", "-"}));
        // Each step back: the stop, then the selection it was made from; the masked image follows.
        QVERIFY(command(ID_EDIT_UNDO));
        QCOMPARE(overlay->shapes().size(), std::size_t(2));
        QCOMPARE(imageOf(masked).getreal(10, 10), after[1]);
        QCOMPARE(states(), (QStringList{"&Undo Selection", "&Redo Mask Stop"}));
        QVERIFY(command(ID_EDIT_UNDO));
        QCOMPARE(spectrum->selectedRectangle(), std::optional<QRect>());
        // The third step back reaches the second stop, and only the first shape is left. The redo
        // after it must bring back the shape and the masked image together.
        QVERIFY(command(ID_EDIT_UNDO));
        QCOMPARE(overlay->shapes().size(), std::size_t(1));
        QCOMPARE(imageOf(masked).getreal(10, 10), after[0]);
        QVERIFY(command(ID_EDIT_REDO));
        QCOMPARE(overlay->shapes().size(), std::size_t(2));
        QCOMPARE(imageOf(masked).getreal(10, 10), after[1]);
        // Clear and its undo.
        QVERIFY(command(ID_FILTER_MASK_CLEAR));
        QVERIFY(overlay->shapes().empty());
        // A new edit empties the redo side. Before Clear, the third selection and its stop could
        // still have been redone.
        QCOMPARE(states(), (QStringList{"&Undo Clear Mask", "-"}));
        QVERIFY(command(ID_EDIT_UNDO));
        QCOMPARE(overlay->shapes().size(), std::size_t(2));
        QCOMPARE(imageOf(masked).getreal(10, 10), after[1]);

        // The display: colour map and spectrum mode, each given back.
        QVERIFY(command(ID_IMAGE_COLOUR_MAP_FIRST + 1));
        QCOMPARE(spectrum->look.map, quvo::ColourMap::inferno);
        QVERIFY(command(ID_VIEW_SPECTRUM_MODE_FIRST + 2));
        QCOMPARE(spectrum->spectrumMode, quvo::SpectrumMode::phase);
        QCOMPARE(states()[0], QString("&Undo Spectrum Display"));
        QVERIFY(command(ID_EDIT_UNDO));
        QCOMPARE(spectrum->spectrumMode, quvo::SpectrumMode::logMagnitude);
        // The two display settings are separate steps: undoing the mode leaves the colour map that
        // was chosen before it.
        QCOMPARE(spectrum->look.map, quvo::ColourMap::inferno);
        QVERIFY(!spectrum->look.range);
        QCOMPARE(states()[0], QString("&Undo Colour Map"));
        QVERIFY(command(ID_EDIT_UNDO));
        QCOMPARE(spectrum->look.map, quvo::ColourMap::grey);

        // The pixel size of the image window; each window keeps its own history.
        mainFrame()->MDIActivate(frameOf(view));
        QCOMPARE(states(), (QStringList{"-", "-"}));
        // Queued before the command for the same reason as in answerWidth(): the properties dialog
        // blocks until something inside its event loop accepts it.
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<PixelSizeDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            d->findChild<QLineEdit*>("pixelWidth")->setText("2");
            d->findChild<QLineEdit*>("pixelHeight")->setText("2");
            d->findChild<QComboBox*>("unit")->setCurrentIndex(4);
            d->accept();
        });
        QVERIFY(command(ID_IMAGE_PROPERTIES));
        QVERIFY(imageOf(view).getpixelsize().known());
        QCOMPARE(states()[0], QString("&Undo Pixel Size"));
        QVERIFY(command(ID_EDIT_UNDO));
        QVERIFY(!imageOf(view).getpixelsize().known());
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void stopTwoSpotsAndTheMaskedInverseFollows() {
        CQuvoView* view = startWithLattice(128, 96, 9, 14);
        QVERIFY(view);
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        grab(spectrum);
        const VBfns before = imageOf(spectrum);
        // Masks need a spectrum and a shape on it.
        mainFrame()->MDIActivate(frameOf(view));
        // On an image window the command is not available, and command() reports that as false. On
        // the spectrum it runs, but without a shape it only shows a message.
        QVERIFY(!command(ID_FILTER_MASK_STOP));
        mainFrame()->MDIActivate(frameOf(spectrum));
        QVERIFY(command(ID_FILTER_MASK_STOP));
        QCOMPARE(boxes().size(), qsizetype(1));
        boxes().clear();

        QVERIFY(command(ID_FILTER_MASKED_INVERSE));
        CQuvoView* masked = activeView();
        grab(masked);
        QCOMPARE(caption(frameOf(masked)), std::string("Empty (Test Pattern):FFT:Masked"));
        // An empty mask gives the image back.
        QVERIFY(std::fabs(imageOf(masked).getreal(5, 7) - imageOf(view).getreal(5, 7)) < 1e-3);

        // The x lattice sits at u = 9, the y lattice at v = 14 (W = 128, H = 96).
        mainFrame()->MDIActivate(frameOf(spectrum));
        // Zero frequency lies at (64, 48), half the width and height. This rectangle covers u from
        // 7 to 12 and v from -2 to 2, and the ellipse below covers v from 10 to 17, so each holds
        // one lattice spot.
        selectArea(spectrum, ID_IMAGE_TOOL_RECTANGLE, {64 + 7, 48 - 2}, {64 + 12, 48 + 2});
        QVERIFY(command(ID_FILTER_MASK_STOP));
        selectArea(spectrum, ID_IMAGE_TOOL_ELLIPSE, {64 - 3, 48 + 10}, {64 + 3, 48 + 17});
        QVERIFY(command(ID_FILTER_MASK_STOP));
        SpectrumOverlay* overlay = SpectrumOverlay::of(viewportOf(spectrum));
        QVERIFY(overlay);
        QCOMPARE(overlay->shapes().size(), std::size_t(2));
        // The partner about zero frequency goes too.
        QCOMPARE(overlay->mask().at(64 + 9, 48), 0.0f);
        QCOMPARE(overlay->mask().at(64 - 9, 48), 0.0f);
        QCOMPARE(overlay->mask().at(64, 48 - 14), 0.0f);
        // Zero frequency carries the mean of the image. It must stay open, or the result would lie
        // near 0 and not near 128.
        QCOMPARE(overlay->mask().at(64, 48), 1.0f);

        // The masked image follows and equals the library's; the spectrum is untouched.
        const quvo::SpectrumMask mask =
            quvo::buildMask(128, 96,
                            {quvo::windowShape(128, 96, {71, 46, 6, 5}, quvo::MaskShapeKind::rectangle,
                                               quvo::MaskAction::stop),
                             quvo::windowShape(128, 96, {61, 58, 7, 8}, quvo::MaskShapeKind::ellipse,
                                               quvo::MaskAction::stop)});
        // The expected image is made by the library alone, from the spectrum copied before any
        // mask. Its rectangles are written as place and size: {71, 46, 6, 5} is 64 + 7, 48 - 2, 12
        // - 7 + 1 and 2 + 2 + 1.
        const VBfns want = quvo::maskedInverse(quvo::Spectrum::of(before), mask, "Masked");
        const VBfns& got = imageOf(masked);
        for (int x = 0; x < 128; x += 5)
            for (int y = 0; y < 96; y += 3)
                QCOMPARE(got.getreal(x, y), want.getreal(x, y));
        // Both lattices are gone: what is left is near the mean everywhere.
        double far = 0;
        // With both cosines still present the values would reach 100 away from the mean. The limit
        // of 12 leaves room for what rounding to bytes put into other bins.
        for (int x = 0; x < 128; ++x)
            for (int y = 0; y < 96; ++y)
                far = std::max(far, std::fabs(got.getreal(x, y) - 128.0));
        QVERIFY2(far < 12, qPrintable(QString::number(far)));
        for (int x = 0; x < 128; x += 9)
            for (int y = 0; y < 96; y += 7)
                QCOMPARE(imageOf(spectrum).getreal(x, y), before.getreal(x, y));
        // The overlay tints what is stopped.
        const QImage shot = grab(spectrum);
        // This reads the partner spot at u = -9, which was not drawn by hand, so the tint is shown
        // to come from the mask and not from the dragged shape. The 0.5 aims at the element's
        // centre.
        const QColor tinted = colourAt(shot, spectrum->clientPosOf(QPointF(64 - 9 + 0.5, 48.5)));
        const QColor open = colourAt(shot, spectrum->clientPosOf(QPointF(30.5, 20.5)));
        QVERIFY2(tinted.red() > tinted.green() + 30, qPrintable(tinted.name()));
        QVERIFY2(std::abs(open.red() - open.green()) < 4, qPrintable(open.name()));

        // The edge softens; Clear takes every shape away and the image comes back.
        answerWidth("2");
        QVERIFY(command(ID_FILTER_MASK_EDGE));
        QCOMPARE(overlay->edge(), 2.0);
        // The rectangle ends at column 64 + 12, so this element is the first one outside it. With
        // a hard edge it would be 1; a value between 0 and 1 shows the edge at work.
        const float soft = overlay->mask().at(64 + 13, 48);
        QVERIFY2(soft > 0.0f && soft < 1.0f, qPrintable(QString::number(soft)));
        QVERIFY(command(ID_FILTER_MASK_CLEAR));
        QVERIFY(overlay->changesNothing());
        QVERIFY(std::fabs(imageOf(masked).getreal(5, 7) - imageOf(view).getreal(5, 7)) < 1e-3);

        // Once the masked window is closed, edits go on without it.
        frameOf(masked)->DestroyWindow();
        settle();
        QCOMPARE(frames().size(), std::size_t(2));
        // The ellipse is still selected, so Stop has a shape to add. It must neither open a new
        // masked window nor show a message, and the overlay's maskedFrame reads 0 afterwards.
        QVERIFY(command(ID_FILTER_MASK_STOP));
        QCOMPARE(overlay->maskedFrame, 0);
        QCOMPARE(frames().size(), std::size_t(2));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void editsFasterThanTheUpdatesShowTheNewestMaskAndNeverHoldTheInterface() {
        // The image is larger here so that an update takes clearly longer than the command that
        // asks for it. On a small one the busy checks could find the work already done.
        CQuvoView* view = startWithLattice(512, 384, 36, 56);
        QVERIFY(view);
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        grab(spectrum);
        const VBfns before = imageOf(spectrum);
        QVERIFY(command(ID_FILTER_MASKED_INVERSE));
        CQuvoView* masked = activeView();
        grab(masked);
        mainFrame()->MDIActivate(frameOf(spectrum));
        SpectrumOverlay* overlay = SpectrumOverlay::of(viewportOf(spectrum));
        QVERIFY(overlay);
        // Five stops given at once: each command returns before its update is
        // done, and each update in its turn stops the one under way.
        std::vector<quvo::MaskShape> shapes;
        for (int i = 0; i < 5; ++i) {
            const QRect r(256 + 30 + 9 * i, 192 - 4 + 5 * i, 7, 7);
            // The shape is set directly, and the command is given through ExecuteCommand and not
            // through command(). Nothing then waits between two edits, and the updates really
            // overtake each other.
            Selection::of(spectrum->GetWidget())->setArea(Selection::Area{Selection::Tool::ellipse, r});
            QVERIFY(mainFrame()->ExecuteCommand(ID_FILTER_MASK_STOP));
            QVERIFY(overlay->updates().busy());
            shapes.push_back(quvo::windowShape(512, 384, {r.x(), r.y(), r.width(), r.height()},
                                               quvo::MaskShapeKind::ellipse, quvo::MaskAction::stop));
        }
        // The masked image may still be that of an older mask until the worker is idle, so the
        // comparisons below must come after this call.
        LatestWorker::waitIdle();
        QVERIFY(!overlay->updates().busy());
        // The expected mask holds all five shapes. Stopping an update may drop its result, but
        // never the edit that asked for it.
        const VBfns want = quvo::maskedInverse(quvo::Spectrum::of(before), quvo::buildMask(512, 384, shapes), "Masked");
        const VBfns& got = imageOf(masked);
        for (int x = 0; x < 512; x += 7)
            for (int y = 0; y < 384; y += 5)
                QCOMPARE(got.getreal(x, y), want.getreal(x, y));
        // The tint of the newest mask, red where the last spot is stopped.
        const QImage shot = grab(spectrum);
        // The centre of the last ellipse: for i = 4 its corner is at 256 + 30 + 36 and 192 - 4 +
        // 20, and 3.5 is half its size of 7.
        const QColor tinted = colourAt(shot, spectrum->clientPosOf(QPointF(256 + 30 + 36 + 3.5, 192 - 4 + 20 + 3.5)));
        QVERIFY2(tinted.red() > tinted.green() + 30, qPrintable(tinted.name()));

        // An edit and then the spectrum's window closed at once: its update stops with it.
        Selection::of(spectrum->GetWidget())->setArea(Selection::Area{Selection::Tool::ellipse, QRect(100, 100, 9, 9)});
        QVERIFY(mainFrame()->ExecuteCommand(ID_FILTER_MASK_STOP));
        // Confirms that an update is still running when the window is closed on the next line;
        // without that the rest would test nothing.
        QVERIFY(overlay->updates().busy());
        frameOf(spectrum)->DestroyWindow();
        settle();
        QCOMPARE(frames().size(), std::size_t(2));
        // The masked window stays open with the image of the five stops. The sixth stop was given
        // up with its spectrum, so it must not show here.
        QCOMPARE(imageOf(masked).getreal(40, 30), want.getreal(40, 30));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    // Makes the tint in two ways, once from the whole mask and once only where the shapes can
    // reach, and compares them pixel by pixel. The first way is the simple one and serves as the
    // reference.
    void aTintReadOnlyWhereStopsReachIsTheWholeMasksTint() {
        using quvo::MaskAction;
        const auto circle = [](double u, double v, double r, MaskAction a) { return quvo::circleShape(u, v, r, a); };
        const double nan = std::nan("");
        const struct {
            const char* name;
            int w, h;
            std::vector<quvo::MaskShape> shapes;
            // Centres are counted from zero frequency. In the third case, 40 x 31, that is (20,
            // 15), so the stop at (19, -15) lands on the corner element (39, 0) and its partner on
            // (1, 30). Both reach past the border and must be cut there without losing a row or
            // column.
            double edge;
        } cases[] = {
            {"one stop", 64, 48, {circle(9, 0, 2, MaskAction::stop)}, 0.0},
            {"overlapping stops, soft edge", 63, 50, {circle(9, 3, 4, MaskAction::stop), circle(11, 4, 3, MaskAction::stop)}, 2.5},
            {"a stop over the border and its partner", 40, 31, {circle(19, -15, 5, MaskAction::stop)}, 1.0},
            {"a stop that is not finite beside one that is", 32, 32, {circle(nan, 1, 2, MaskAction::stop), circle(4, 4, 1, MaskAction::stop)}, 0.0},
            {"a pass shape (the whole mask is read)", 48, 40, {circle(5, 5, 3, MaskAction::pass), circle(5, 5, 1, MaskAction::stop)}, 0.0},
            {"a stop outside the window", 32, 24, {circle(300, 0, 2, MaskAction::stop)}, 0.0},
        };
        for (const auto& c : cases) {
            const SpectrumOverlay::State state{c.shapes, c.edge, nullptr};
            const quvo::SpectrumMask mask = SpectrumOverlay::maskOf(state, c.w, c.h);
            const QImage whole = SpectrumOverlay::tintOf(mask);
            const QImage boxed = SpectrumOverlay::tintOf(state, mask);
            // A null image means that there is no tint to draw. Both ways must agree on that, and
            // then no pixels are left to compare.
            QCOMPARE(boxed.isNull(), whole.isNull());
            if (whole.isNull())
                continue;
            // pixelIndex() only has a meaning for an indexed image, so the format is checked
            // before the loop.
            QCOMPARE(boxed.format(), QImage::Format_Indexed8);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    QVERIFY2(boxed.pixelIndex(x, y) == whole.pixelIndex(x, y),
                             qPrintable(QString("%1 at %2,%3").arg(c.name).arg(x).arg(y)));
        }
    }

    void passShapesAndMaskFiles() {
        // Odd sizes: the zero frequency sits at pixel (31, 25).
        CQuvoView* view = startWithLattice(63, 50, 9, 14);
        QVERIFY(view);
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        grab(spectrum);
        // The box runs from 37 to 43 and from 22 to 28, so it is centred on (40, 25), the x
        // lattice's spot at u = 9.
        selectArea(spectrum, ID_IMAGE_TOOL_ELLIPSE, {31 + 9 - 3, 25 - 3}, {31 + 9 + 3, 25 + 3});
        QVERIFY(command(ID_FILTER_MASK_PASS));
        SpectrumOverlay* overlay = SpectrumOverlay::of(viewportOf(spectrum));
        QCOMPARE(overlay->mask().at(31 + 9, 25), 1.0f);
        QCOMPARE(overlay->mask().at(31 - 9, 25), 1.0f);
        // With a pass shape, whatever no shape covers is closed, zero frequency included. Only the
        // drawn spot and its partner stay open.
        QCOMPARE(overlay->mask().at(31, 25), 0.0f);
        QVERIFY(command(ID_FILTER_MASKED_INVERSE));
        CQuvoView* masked = activeView();
        grab(masked);
        mainFrame()->MDIActivate(frameOf(spectrum));

        // Saved as a grey PNG g = 255 M, read back the same; a mask of another size is refused.
        QTemporaryDir dir;
        // Copied before the file is written, because the mask is cleared and loaded again below
        // and then compared with this one.
        const quvo::SpectrumMask saved = overlay->mask();
        {
            // Each answer has a block of its own, so it is gone before the next file dialog needs
            // a different one.
            FileDialogAnswer answer;
            answer.path = dir.filePath("mask.png");
            QVERIFY(command(ID_FILTER_MASK_SAVE));
            QVERIFY(QFile::exists(answer.path));
        }
        // quvo-tool reads the file as the same mask: its result is the masked window's.
        VBfns source = imageOf(view);
        // The lattice consists of whole byte values, so a PNG of bytes can hold it without loss
        // and the tool starts from the same image as the window.
        QVERIFY(quvo::exportImage(source, quvo::ExportKind::bytesPng, dir.filePath("lattice.png").toStdString()));
        QProcess tool;
        tool.start(QUVO_TOOL, {dir.filePath("lattice.png"), "mask:" + dir.filePath("mask.png"), "--stats",
                               dir.filePath("stats.csv"), "-q"});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        // The statistics are compared as text, so the tool's result must agree with the masked
        // window in each digit that is written.
        QCOMPARE(readFile(dir.filePath("stats.csv")).toStdString(), quvo::statsCsv(quvo::imageStats(imageOf(masked))));

        // The mask is emptied first, so that the values compared after loading can only come from
        // the file.
        QVERIFY(command(ID_FILTER_MASK_CLEAR));
        {
            FileDialogAnswer answer;
            answer.path = dir.filePath("mask.png");
            QVERIFY(command(ID_FILTER_MASK_LOAD));
        }
        for (int x = 0; x < 63; ++x)
            for (int y = 0; y < 50; ++y)
                QCOMPARE(overlay->mask().at(x, y), saved.at(x, y));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
        QImage small(8, 8, QImage::Format_Grayscale8);
        small.fill(255);
        QVERIFY(small.save(dir.filePath("small.png")));
        {
            FileDialogAnswer answer;
            answer.path = dir.filePath("small.png");
            QVERIFY(command(ID_FILTER_MASK_LOAD));
        }
        QCOMPARE(boxes().size(), qsizetype(1));
        QVERIFY2(boxes().front().contains("8 x 8"), qPrintable(boxes().front()));
        // Zero frequency is still closed, so the refused file has left the earlier mask in place
        // and not replaced it with an open one.
        QCOMPARE(overlay->mask().at(31, 25), 0.0f);
    }

    void resultsGiveTheUnitBesideThePixels() {
        CQuvoView* view = startWithLattice(256, 256);
        QVERIFY(view);
        // A reference that may be written through, so setpixelsize() below changes the image in
        // the window and not a copy.
        VBfns& image = view->GetDocument()->docimg.getmember(getviewhwnd(view));
        QVERIFY(command(ID_ANALYZE_MEASURE));  // no size yet: no unit columns
        // The two sides differ on purpose, so that a swap of x and y would show: x = 3 and width
        // 10 become 1.5 and 5 nm, while y = 4 and height 6 become 8 and 12 nm.
        const quvo::PixelSize size = quvo::makePixelSize(0.5, 2, quvo::LengthUnit::nm);
        image.setpixelsize(size);
        selectArea(view, ID_IMAGE_TOOL_RECTANGLE, {3, 4}, {12, 9});
        QVERIFY(command(ID_ANALYZE_MEASURE));
        ResultsWindow* results = resultsWindow();
        QVERIFY(results);
        const QStringList lines = QString::fromStdString(results->csv(ResultsWindow::Table::measurements)).split('\n');
        QCOMPARE(lines[0], QString("label,count,mean,sd,min,max,sum,non_finite,x,y,width,height,x_nm,y_nm,width_nm,height_nm"));
        // This row was measured before the size was known. When the unit columns are added later
        // its four fields stay empty and are not filled in afterwards.
        QVERIFY2(lines[1].endsWith(",0,0,256,256,,,,"), qPrintable(lines[1]));
        QVERIFY2(lines[2].endsWith(",3,4,10,6,1.5,8,5,12"), qPrintable(lines[2]));

        QVERIFY(command(ID_ANALYZE_PEAKS));
        const std::vector<quvo::SpectrumPeak> peaks = quvo::findPeaks(image, 10);
        QVERIFY(!peaks.empty());
        // The same rows as the peaks CSV with its period column.
        const QStringList table = QString::fromStdString(results->csv(ResultsWindow::Table::peaks)).split('\n');
        const QStringList library = QString::fromStdString(quvo::peaksCsv(peaks, image)).split('\n');
        QVERIFY(table[0].endsWith(",power,period_nm"));
        // The table's rows have a label in front that the library's CSV does not have, so only the
        // end of the row is compared.
        QVERIFY2(table[1].endsWith(library[1]), qPrintable(table[1] + " / " + library[1]));
    }

    void findPeaksListsMarksAndCentres() {
        CQuvoView* view = startWithLattice(256, 256);
        QVERIFY(view);
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        grab(spectrum);
        // At 4:1 the spectrum measures 1024 x 1024 screen pixels, which gives the view something
        // to scroll when a peak is to be centred.
        spectrum->setScale({4, 1});
        settle();
        // The peaks are looked for in the image, so its window must be active; the marks appear on
        // the spectrum window that is already open.
        mainFrame()->MDIActivate(frameOf(view));
        QVERIFY(command(ID_ANALYZE_PEAKS));
        ResultsWindow* results = resultsWindow();
        QVERIFY(results);
        QCOMPARE(results->currentTable(), ResultsWindow::Table::peaks);
        const std::vector<quvo::SpectrumPeak> peaks = quvo::findPeaks(imageOf(view), 10);
        QTableWidget* table = results->table(ResultsWindow::Table::peaks);
        QCOMPARE(table->rowCount(), static_cast<int>(peaks.size()));
        QVERIFY(!peaks.empty());
        QCOMPARE(rowOf(table, 0),
                 (QStringList{"Empty (Test Pattern)", "1", number(peaks[0].u), number(peaks[0].v),
                              number(peaks[0].frequency), number(peaks[0].period), number(peaks[0].direction),
                              number(peaks[0].power)}));
        // Numbered marks on the open spectrum window.
        SpectrumOverlay* overlay = SpectrumOverlay::of(viewportOf(spectrum));
        QVERIFY(overlay);
        QCOMPARE(overlay->marks().size(), peaks.size());
        // A mark lies at the peak's frequency plus zero frequency's place, 256 / 2 = 128 on each
        // axis. The peak is between bins, so the position has a fraction.
        QCOMPARE(overlay->marks()[0].element, QPointF(peaks[0].u + 128, peaks[0].v + 128));

        // The label column loses its middle, never a line break, and its tooltip has it whole.
        QCOMPARE(table->textElideMode(), Qt::ElideMiddle);
        QVERIFY(!table->wordWrap());
        QCOMPARE(table->item(0, 0)->toolTip(), QString("Empty (Test Pattern)"));

        // A second run numbers on, its marks too, and its block comes into view at its first row.
        const int firstRun = table->rowCount();
        for (int i = 0; i < 3; ++i)
            QVERIFY(command(ID_ANALYZE_PEAKS));
        settle();
        QCOMPARE(table->rowCount(), 4 * firstRun);
        QCOMPARE(table->item(firstRun, 1)->text(), QString::number(firstRun + 1));
        // The table keeps all four runs, but the overlay holds the marks of the last one only,
        // whose numbers start after the rows of the three before it.
        QCOMPARE(overlay->marks()[0].number, 3 * firstRun + 1);
        const QRect first = table->visualItemRect(table->item(3 * firstRun, 0));
        QVERIFY(table->viewport()->rect().contains(first));
        // Row 0 is no longer at the top, so the table has really scrolled. Without this check a
        // table tall enough for all rows would pass the one above.
        QVERIFY(table->rowAt(0) > 0);

        // A double click on a row brings the spectrum to the front centred on that peak.
        results->activatePeak(0);
        settle();
        QCOMPARE(activeView(), spectrum);
        const QSize client = viewportOf(spectrum)->size();
        const QPointF centre = spectrum->clientPosOf(overlay->marks()[0].element + QPointF(0.5, 0.5));
        QVERIFY2(std::fabs(centre.x() - client.width() / 2.0) < 8 && std::fabs(centre.y() - client.height() / 2.0) < 8,
                 qPrintable(QString("%1,%2").arg(centre.x()).arg(centre.y())));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    // Copy as Command and Copy as Python remake a FFT-of-a-crop window
    // exactly when run; an edited test pattern copies nothing.
    void copiesRemakeTheWindow() {
        // The folder's name holds spaces and single quotes, so the copied shell and Python lines
        // only run if each path in them is quoted correctly.
        QTemporaryDir dir(QDir::tempPath() + "/quvo copy 'it'-XXXXXX");
        const QString file = dir.filePath("lattice.png");
        VBfns source = lattice(96, 80, 7.3, 11.1);
        QVERIFY(quvo::exportImage(source, quvo::ExportKind::bytesPng, file.toStdString()));
        QVERIFY(start({file.toStdString()}));
        CQuvoView* view = activeView();
        grab(view);
        selectArea(view, ID_IMAGE_TOOL_RECTANGLE, {5, 7}, {60, 50});
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        grab(spectrum);
        QCOMPARE(caption(frameOf(spectrum)), std::string("lattice.png:Crop(5,7,56,44):FFT"));
        // Compares a raw file of 4-byte values with the window's real plane, bit for bit, so even
        // a difference in rounding fails. The size is checked first, which keeps memcmp within
        // both buffers.
        auto expectSamePlane = [](const QString& path, const VBfns& shown) {
            QFile raw(path);
            QVERIFY(raw.open(QIODevice::ReadOnly));
            const QByteArray bytes = raw.readAll();
            const std::size_t n = static_cast<std::size_t>(shown.getvbx()) * shown.getvby();
            QCOMPARE(static_cast<std::size_t>(bytes.size()), n * 4);
            QVERIFY(std::memcmp(bytes.constData(), shown.realplane().data(), n * 4) == 0);
        };

        QVERIFY(command(ID_IMAGE_COPY_COMMAND));
        const QString line = QGuiApplication::clipboard()->text();
        QCOMPARE(line, QString::fromStdString(quvo::shellQuoted(file.toStdString())).prepend("quvo-tool ") +
                           " crop:5,7,56,44 fft");
        QProcess shell;
        // mid(9) drops the nine characters of "quvo-tool" and keeps the space after them. The tool
        // that was built for this test takes its place, and the options that write the raw result
        // are added behind.
        shell.start("/bin/sh", {"-c", QString(QUVO_TOOL) + line.mid(9) + " --real " +
                                          QString::fromStdString(quvo::shellQuoted(dir.filePath("tool.f32").toStdString())) +
                                          " -q"});
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), 0);
        expectSamePlane(dir.filePath("tool.f32"), imageOf(spectrum));

        QVERIFY(command(ID_IMAGE_COPY_PYTHON));
        const QString lines = QGuiApplication::clipboard()->text();
        QVERIFY2(lines.contains(".crop(5, 7, 56, 44).fft()"), qPrintable(lines));
        QCOMPARE(mainFrame()->statusbar.statusBar()->currentMessage(),
                 QString("Copied the Python lines that remake this window"));
#ifdef QUVO_PYTHON_PATH
        QProcess python;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PYTHONPATH", QUVO_PYTHON_PATH);
        python.setProcessEnvironment(env);
        // The copied lines must end in a line break and leave their result in a variable called
        // image, since the line that saves it is appended straight after them.
        python.start("/usr/bin/python3", {"-c", lines + "image.save_real(" +
                                                    QString::fromStdString(quvo::pythonQuoted(dir.filePath("py.f32").toStdString())) + ")\n"});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        expectSamePlane(dir.filePath("py.f32"), imageOf(spectrum));
#endif

        // A masked inverse copies its mask too, saved beside the source.
        mainFrame()->MDIActivate(frameOf(spectrum));
        // The crop is 56 x 44, so zero frequency lies at (28, 22), and the ellipse is centred
        // seven columns to the right of it.
        selectArea(spectrum, ID_IMAGE_TOOL_ELLIPSE, {28 + 7 - 3, 22 - 3}, {28 + 7 + 3, 22 + 3});
        QVERIFY(command(ID_FILTER_MASK_PASS));
        QVERIFY(command(ID_FILTER_MASKED_INVERSE));
        CQuvoView* masked = activeView();
        grab(masked);
        QVERIFY(command(ID_IMAGE_COPY_COMMAND));
        // The mask's name is made from the source file's, lattice.png giving lattice.mask.png in
        // the same folder. In the command the word "mask:" and the path are quoted together, so
        // the shell passes them as one argument.
        const QString maskFile = dir.filePath("lattice.mask.png");
        QVERIFY(QFile::exists(maskFile));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 line + " " + QString::fromStdString(quvo::shellQuoted("mask:" + maskFile.toStdString())));
        QVERIFY(mainFrame()->statusbar.statusBar()->currentMessage().endsWith("its mask was saved as " + maskFile));
        QProcess maskRun;
        maskRun.start("/bin/sh", {"-c", QString(QUVO_TOOL) + QGuiApplication::clipboard()->text().mid(9) + " --real " +
                                            QString::fromStdString(quvo::shellQuoted(dir.filePath("m.f32").toStdString())) +
                                            " -q"});
        QVERIFY(maskRun.waitForFinished(60000));
        QCOMPARE(maskRun.exitCode(), 0);
        expectSamePlane(dir.filePath("m.f32"), imageOf(masked));
        // Ends the session with the file. The views found above belong to it and are not used
        // again; each start below fetches its own.
        stop();

        // The test pattern is remade as 'pattern'; once its image is edited, by nothing.
        QVERIFY(start());
        QVERIFY(command(ID_TOOLS_FFT));
        QVERIFY(command(ID_IMAGE_COPY_COMMAND));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("quvo-tool 'pattern' fft"));
        stop();
        CQuvoView* edited = startWithLattice();
        QVERIFY(edited);
        QVERIFY(command(ID_TOOLS_FFT));
        QVERIFY(command(ID_IMAGE_COPY_COMMAND));
        // The text is the same as before because it is still the earlier copy: the clipboard
        // outlives the session, and a refused copy leaves it alone. The status line is what tells
        // the user.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("quvo-tool 'pattern' fft"));
        QVERIFY(mainFrame()->statusbar.statusBar()->currentMessage().startsWith("No command remakes this window"));
    }
};

// The shared runner is given the test class as a template argument, so the class needs no object
// here. The moc file is included below because a class with Q_OBJECT defined in a source file
// needs its generated code in the same unit.
int main(int argc, char** argv) { return runWorkbenchTests<SelectionWorkbenchTest>(argc, argv); }

#include "selection_workbench_test.moc"
