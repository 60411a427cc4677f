/*
 * Lets the user draw, move and resize a line, rectangle or ellipse over a scrollable image view,
 * and paints it on a transparent child of the viewport. An event filter takes mouse and resize
 * events from the viewport and keys from the view. A left press stores what it took hold of and
 * the state before it, moves go through dragTo, and the release tells the callbacks. The shape is
 * kept in image elements, and the mapping's functions turn them into client positions and back, so
 * a new scale needs only a repaint. setLine and setArea clear each other, so one shape is selected
 * at a time.
 */
#include "selection.h"

#include "analysis.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Shared by all selections. Changing it leaves existing shapes as they are, since an area carries
// its own shape; it decides what the next drag draws and whether an area can be grabbed.
Selection::Tool currentTool = Selection::Tool::line;

QString number(double v) { return QString::fromStdString(quvo::formatNumber(v)); }

}  // namespace

// The see-through layer over the viewport that draws the selection.
class SelectionLayer : public QWidget {
public:
    SelectionLayer(Selection* selection, QWidget* viewport) : QWidget(viewport), selection_(selection) {
        setObjectName(QStringLiteral("selectionLayer"));
        // Without this the layer, lying over the viewport, would take the mouse events that the
        // filter on the viewport waits for.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        resize(viewport->size());
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (selection_->empty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor bright(255, 220, 0);
        // A dark rim under a bright outline shows on light and on dark images.
        const QPen rim(QColor(0, 0, 0, 160), 4, Qt::SolidLine, Qt::RoundCap);
        const QPen pen(bright, 2, Qt::SolidLine, Qt::RoundCap);
        const Selection::Mapping& map = selection_->mapping_;
        if (const std::optional<QLineF> line = selection_->line()) {
            // Line coordinates count from element centres, the mapping from element corners: the
            // line point (0, 0) is (0.5, 0.5) to toClient.
            const QPointF half(0.5, 0.5);
            const QPointF a = map.toClient(line->p1() + half);
            const QPointF b = map.toClient(line->p2() + half);
            for (const QPen& p : {rim, pen}) {
                painter.setPen(p);
                painter.drawLine(a, b);
            }
            // The handles that move its ends.
            painter.setPen(QPen(QColor(0, 0, 0, 200), 1));
            painter.setBrush(bright);
            // A radius of 3.5 plus half of the 1-pixel pen gives 4, so the drawn handle is as
            // large as kHandle.
            const double k = Selection::kHandle - 0.5;
            painter.drawEllipse(a, k, k);
            painter.drawEllipse(b, k, k);
            return;
        }
        // empty() was false and there is no line, so the area has a value here.
        const Selection::Area area = *selection_->area();
        // Uses x + width, not right(), which is one less for a QRect: x 2 with width 3 covers
        // elements 2 to 4 and its edge lies at 5.
        const QRectF r(map.toClient(QPointF(area.rect.x(), area.rect.y())),
                       map.toClient(QPointF(area.rect.x() + area.rect.width(), area.rect.y() + area.rect.height())));
        painter.setBrush(Qt::NoBrush);
        for (const QPen& p : {rim, pen}) {
            painter.setPen(p);
            if (area.shape == Selection::Tool::ellipse)
                painter.drawEllipse(r);
            else
                painter.drawRect(r);
        }
        // The corner handles that resize it.
        painter.setPen(QPen(QColor(0, 0, 0, 200), 1));
        painter.setBrush(bright);
        const double k = Selection::kHandle - 0.5;
        for (const QPointF c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            painter.drawRect(QRectF(c.x() - k, c.y() - k, 2 * k, 2 * k));
    }

private:
    Selection* selection_;
};

Selection::Tool Selection::tool() { return currentTool; }
void Selection::setTool(Tool tool) { currentTool = tool; }

// The view becomes the QObject parent, which deletes the selection along with it and lets of()
// find it. Two filters are needed because mouse events arrive at the viewport and key presses at
// the view.
Selection::Selection(QAbstractScrollArea* view, Mapping mapping, std::function<void()> changed)
    : QObject(view), view_(view), mapping_(std::move(mapping)), changed_(std::move(changed)) {
    setObjectName(QStringLiteral("selection"));
    layer_ = new SelectionLayer(this, view->viewport());
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    // Esc reaches the view once a click has given it the focus.
    if (view->focusPolicy() == Qt::NoFocus)
        view->setFocusPolicy(Qt::ClickFocus);
}

// Finds the selection by the object name set in the constructor, so the two must agree. Only
// direct children count, so a view nested deeper does not lend its own selection.
Selection* Selection::of(QWidget* view) {
    return view ? view->findChild<Selection*>(QStringLiteral("selection"), Qt::FindDirectChildrenOnly) : nullptr;
}

// A value replaces the area, while nullopt removes the line and leaves an area in place. No
// callback runs here; callers such as notify() or the release handler do that.
void Selection::setLine(std::optional<QLineF> line) {
    line_ = line;
    if (line)
        area_.reset();
    layer_->update();
}

void Selection::setArea(std::optional<Area> area) {
    area_ = area;
    if (area)
        line_.reset();
    layer_->update();
}

void Selection::clear() {
    line_.reset();
    area_.reset();
    layer_->update();
}

namespace {

// " (12.5 x 3 nm)" for a width and height in pixels, nothing without a known spatial size.
QString inUnit(double width, double height, const quvo::PixelSize& size) {
    if (!size.known() || size.perUnit)
        return {};
    return QStringLiteral(" (%1 x %2 %3)")
        .arg(number(quvo::roundSignificant(width * size.width, 6)),
             number(quvo::roundSignificant(height * size.height, 6)), QString::fromUtf8(quvo::unitLabel(size.unit)));
}

}  // namespace

QString Selection::describeLine(const QLineF& line, const quvo::PixelSize& size) {
    // Degrees anticlockwise from the x axis as seen on the screen, as the
    // spectrum readout gives directions.
    const double degrees = std::atan2(-line.dy(), line.dx()) * 180.0 / 3.14159265358979323846 + 0.0;
    QString text = QObject::tr("Line: length %1 pixels, angle %2\u00b0")
                       .arg(number(std::round(line.length() * 100.0) / 100.0), number(std::round(degrees * 10.0) / 10.0));
    if (size.known() && !size.perUnit)
        text += QObject::tr(", length %1 %2")
                    .arg(number(quvo::roundSignificant(std::hypot(line.dx() * size.width, line.dy() * size.height), 6)),
                         QString::fromUtf8(quvo::unitLabel(size.unit)));
    return text;
}

QString Selection::describeRect(const QRect& rect, const quvo::PixelSize& size) {
    return QObject::tr("x %1  y %2  width %3  height %4 pixels")
               .arg(rect.x())
               .arg(rect.y())
               .arg(rect.width())
               .arg(rect.height()) +
           inUnit(rect.width(), rect.height(), size);
}

QString Selection::describe() const {
    if (line_)
        return describeLine(*line_, pixelSize());
    if (area_)
        return describeRect(area_->rect, pixelSize());
    return {};
}

// Sets both members directly, so a state with neither shape empties the selection. Calling edited_
// here would make a handler that records edits take the restored state for a new one.
void Selection::restore(const State& state) {
    line_ = state.line;
    area_ = state.area;
    layer_->update();
    report();
    if (changed_)
        changed_();
}

// edited_ is skipped if nothing changed, for instance when an arrow key pushes a shape already at
// the image's edge; changed_ runs even then.
void Selection::notify(const State& before) {
    report();
    if (changed_)
        changed_();
    if (edited_ && !(before == state()))
        edited_(before);
}

void Selection::report() const {
    if (dragging_)
        dragging_(describe());
}

namespace {

// The line moved by `by` elements, or as far towards it as keeps both ends
// on the element centres of an image of the given size.
QLineF shiftedOnImage(const QLineF& line, QPointF by, QSize size) {
    const double left = std::min(line.x1(), line.x2()), right = std::max(line.x1(), line.x2());
    const double top = std::min(line.y1(), line.y2()), bottom = std::max(line.y1(), line.y2());
    // The bounds are the room left on each side: in an image 100 wide, a line from x 10 to 95 can
    // go 10 left and 4 right, so a step of 20 becomes 4. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires, when the line does not fit the
    // image.
    const double dx = std::clamp(by.x(), -left, std::max(-left, size.width() - 1 - right));
    const double dy = std::clamp(by.y(), -top, std::max(-top, size.height() - 1 - bottom));
    return line.translated(dx, dy);
}

// The distance from p to the segment from a to b.
double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double length2 = QPointF::dotProduct(d, d);
    // t is how far along the segment the nearest point lies, held to 0..1 so that points past an
    // end measure to that end. For the segment (0, 0) to (10, 0) and p (13, 4), t is 1 and the
    // distance 5. A segment of no length uses a and avoids dividing by zero.
    const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length2, 0.0, 1.0) : 0.0;
    return QLineF(p, a + t * d).length();
}

}  // namespace

void Selection::moveBy(QPoint step) {
    const QSize size = mapping_.extent();
    if (area_) {
        const QRect& r = area_->rect;
        // QRect::right() is the last column inside: a rectangle at x 90 with width 8 ends at 97,
        // so in an image 100 wide a step of 10 becomes 2.
        const int dx = std::clamp(step.x(), -r.left(), std::max(-r.left(), size.width() - 1 - r.right()));
        const int dy = std::clamp(step.y(), -r.top(), std::max(-r.top(), size.height() - 1 - r.bottom()));
        // r refers into area_, so the moved copy has to be complete before setArea overwrites it,
        // as it is here.
        setArea(Area{area_->shape, r.translated(dx, dy)});
    } else if (line_) {
        setLine(shiftedOnImage(*line_, QPointF(step), size));
    }
}

QPointF Selection::sampleAt(QPointF client) const {
    // A client position names a screen pixel; its centre is half a pixel in.
    const QPointF half(0.5, 0.5);
    const QPointF e = mapping_.toElement(client + half) - half;
    const QSize size = mapping_.extent();
    // Keeps fractions, unlike elementAt, so line ends can lie between element centres. The inner
    // max keeps the range valid for an image without elements, and the factor 1.0 makes it a
    // double as std::clamp needs equal types.
    return QPointF(std::clamp(e.x(), 0.0, std::max(0, size.width() - 1) * 1.0),
                   std::clamp(e.y(), 0.0, std::max(0, size.height() - 1) * 1.0));
}

QPoint Selection::elementAt(QPointF client) const {
    // The element the pointer readout names for the same position.
    const QPointF e = mapping_.toElement(client);
    const QSize size = mapping_.extent();
    return QPoint(std::clamp(static_cast<int>(std::floor(e.x())), 0, std::max(0, size.width() - 1)),
                  std::clamp(static_cast<int>(std::floor(e.y())), 0, std::max(0, size.height() - 1)));
}

// The order of the tests is the priority. Line ends come before the line because they lie on it
// too, and they reach 5 screen pixels against its 4. point is written for an end, a corner or a
// move and otherwise left as it was.
Selection::Grab Selection::grabAt(QPointF client, QPoint& point) const {
    // A line is taken by an end to move that end, or anywhere along it to
    // move it whole, whatever the tool; elsewhere a drag draws anew.
    if (line_) {
        const QPointF half(0.5, 0.5);
        const QPointF ends[] = {mapping_.toClient(line_->p1() + half), mapping_.toClient(line_->p2() + half)};
        for (int i = 0; i < 2; ++i)
            if (QLineF(client, ends[i]).length() <= kHandle + 1) {
                point = QPoint(i, 0);
                return Grab::lineEnd;
            }
        if (distanceToSegment(client, ends[0], ends[1]) <= kHandle)
            return Grab::line;
    }
    // With the line tool a drag draws a line wherever it starts.
    if (area_ && currentTool != Tool::line) {
        const QRect& r = area_->rect;
        const QPointF e = mapping_.toElement(client);
        // floor rather than a plain cast: -0.5 must become -1, outside the image, where a cast
        // would give 0 and hit a shape at the edge.
        const QPoint at(static_cast<int>(std::floor(e.x())), static_cast<int>(std::floor(e.y())));
        const QPointF corners[] = {mapping_.toClient(QPointF(r.x(), r.y())),
                                   mapping_.toClient(QPointF(r.x() + r.width(), r.y())),
                                   mapping_.toClient(QPointF(r.x(), r.y() + r.height())),
                                   mapping_.toClient(QPointF(r.x() + r.width(), r.y() + r.height()))};
        // The corner element across from the one grabbed stays where it is.
        const QPoint opposite[] = {r.bottomRight(), r.bottomLeft(), r.topRight(), r.topLeft()};
        // A shape small on the screen is moved from inside; its handles lie outside it.
        const bool small = corners[3].x() - corners[0].x() < 4 * kHandle || corners[3].y() - corners[0].y() < 4 * kHandle;
        for (int i = 0; i < 4 && !(small && r.contains(at)); ++i)
            if (std::abs(client.x() - corners[i].x()) <= kHandle && std::abs(client.y() - corners[i].y()) <= kHandle) {
                point = opposite[i];
                return Grab::corner;
            }
        if (r.contains(at)) {
            // The pressed element relative to the shape: element (13, 12) in a rectangle at (10,
            // 10) gives (3, 2), which dragTo subtracts again.
            point = at - r.topLeft();
            return Grab::move;
        }
    }
    // A press off the image gives none, so no drag starts and the present selection stays.
    const QPointF at = mapping_.toElement(client + QPointF(0.5, 0.5));
    const QSize size = mapping_.extent();
    if (at.x() >= 0 && at.y() >= 0 && at.x() < size.width() && at.y() < size.height())
        return Grab::draw;
    return Grab::none;
}

// Needs pressedAt_ to be set, which the mouse-move handler checks. Lines are worked out from the
// state at the press, not from the last move, so a line held back at the edge follows the pointer
// again once it returns.
void Selection::dragTo(QPointF client) {
    // Lines follow the pointer by as much as it moved since the press, so
    // that nothing jumps to where the pointer took hold.
    const QPointF moved = mapping_.toElement(client) - mapping_.toElement(*pressedAt_);
    if (grab_ == Grab::lineEnd && pressState_.line) {
        const QSize size = mapping_.extent();
        const QPointF from = grabPoint_.x() == 0 ? pressState_.line->p1() : pressState_.line->p2();
        const QPointF to(std::clamp(from.x() + moved.x(), 0.0, std::max(0, size.width() - 1) * 1.0),
                         std::clamp(from.y() + moved.y(), 0.0, std::max(0, size.height() - 1) * 1.0));
        setLine(grabPoint_.x() == 0 ? QLineF(to, pressState_.line->p2()) : QLineF(pressState_.line->p1(), to));
    } else if (grab_ == Grab::line && pressState_.line) {
        setLine(shiftedOnImage(*pressState_.line, moved, mapping_.extent()));
    } else if (grab_ == Grab::move && area_) {
        const QPointF e = mapping_.toElement(client);
        const QPoint at(static_cast<int>(std::floor(e.x())), static_cast<int>(std::floor(e.y())));
        // The wanted top-left less the present one is the step still to go. With the offset (3,
        // 2), the pointer on element (20, 15) and the shape at (10, 10), the step is (7, 3);
        // moveBy keeps it on the image.
        moveBy(at - grabPoint_ - area_->rect.topLeft());
    } else if (grab_ == Grab::corner && area_) {
        const QPoint a = grabPoint_;
        const QPoint b = elementAt(client);
        // Sorting the coordinates lets the pointer cross the fixed corner: from (5, 5) to (2, 8)
        // the rectangle runs from (2, 5) to (5, 8), 4 by 4 elements.
        setArea(Area{area_->shape, QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                                         QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())))});
    } else if (currentTool == Tool::line) {
        setLine(QLineF(sampleAt(*pressedAt_), sampleAt(client)));
    } else {
        // Both corner elements belong to the rectangle.
        const QPoint a = elementAt(*pressedAt_);
        const QPoint b = elementAt(client);
        // A QRect made from two points includes both: (2, 2) and (4, 3) give 3 by 2 elements, and
        // a drag within one element gives 1 by 1.
        const QRect rect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                         QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
        setArea(Area{currentTool, rect});
    }
    report();
}

bool Selection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        // Without a selection the keys pass on, so Esc and the arrows keep their usual effect in
        // the view.
        if (event->type() != QEvent::KeyPress || empty())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const State before = state();
        if (key->key() == Qt::Key_Escape) {
            clear();
            if (changed_)
                changed_();
            // No comparison is needed as in notify(): the selection was not empty and now is, so
            // the state has surely changed.
            if (edited_)
                edited_(before);
            return true;
        }
        const int step = key->modifiers() & Qt::ShiftModifier ? 10 : 1;
        QPoint by;
        switch (key->key()) {
        case Qt::Key_Left: by = {-step, 0}; break;
        case Qt::Key_Right: by = {step, 0}; break;
        case Qt::Key_Up: by = {0, -step}; break;
        case Qt::Key_Down: by = {0, step}; break;
        // Returns before moveBy and notify, so other keys reach the view and run no callback.
        default: return false;
        }
        moveBy(by);
        notify(before);
        return true;
    }
    switch (event->type()) {
    case QEvent::Resize:
        layer_->resize(view_->viewport()->size());
        break;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        pressedAt_.reset();
        moved_ = false;
        grab_ = Grab::none;
        if (e->button() != Qt::LeftButton)
            break;
        grab_ = grabAt(e->position(), grabPoint_);
        // Taken before the drag changes anything; dragTo measures line drags from it and the
        // release hands it to edited_.
        pressState_ = state();
        if (grab_ != Grab::none)
            pressedAt_ = e->position();
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!pressedAt_ || !(e->buttons() & Qt::LeftButton)) {
            // The pointer says what a press would take hold of.
            if (e->buttons() == Qt::NoButton) {
                QPoint unused;
                // Runs the same test as a press, so the cursor agrees with what a press would do.
                // Without a selection the cursor is left to the view.
                const Grab g = empty() ? Grab::none : grabAt(e->position(), unused);
                if (g == Grab::corner)
                    view_->viewport()->setCursor(Qt::SizeFDiagCursor);
                else if (g == Grab::lineEnd)
                    view_->viewport()->setCursor(Qt::CrossCursor);
                else if (g == Grab::move || g == Grab::line)
                    view_->viewport()->setCursor(Qt::SizeAllCursor);
                else
                    view_->viewport()->unsetCursor();
            }
            break;
        }
        // The threshold holds only until the drag has begun. After that the pointer may come back
        // close to the start and the shape still follows.
        if (!moved_ && QLineF(*pressedAt_, e->position()).length() < kMinimumDrag)
            break;
        moved_ = true;
        dragTo(e->position());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // A click that never became a drag runs no callback and leaves the selection alone.
            if (moved_) {
                if (changed_)
                    changed_();
                if (edited_ && !(pressState_ == state()))
                    edited_(pressState_);
            }
            pressedAt_.reset();
            moved_ = false;
        }
        break;
    // Qt sends this in place of the second press, so clearing the press keeps the pointer's
    // movement after a double click from drawing a shape.
    case QEvent::MouseButtonDblClick:
        pressedAt_.reset();
        moved_ = false;
        break;
    default:
        break;
    }
    // Mouse and resize events are watched but not consumed, so the viewport still handles them
    // itself.
    return false;
}
