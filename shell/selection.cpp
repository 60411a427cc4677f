/*
 * Turns left-button drags over a scroll area's viewport into a line or an area in image elements,
 * and paints it on a child layer. The event filter records a press, waits until the pointer has
 * moved far enough, then hands each move to dragTo, which converts both ends through the mapping
 * and stores them with setLine or setArea. Setting one shape drops the other, so at most one
 * exists. The callbacks run only from the event filter and dragTo, so a selection set or cleared
 * from code notifies nobody.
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

// Shared by every Selection. dragTo reads it on each move, so a change in the middle of a drag
// shows at the next move.
Selection::Tool currentTool = Selection::Tool::line;

QString number(double v) { return QString::fromStdString(quvo::formatNumber(v)); }

}  // namespace

// The see-through layer over the viewport that draws the selection.
class SelectionLayer : public QWidget {
public:
    SelectionLayer(Selection* selection, QWidget* viewport) : QWidget(viewport), selection_(selection) {
        setObjectName(QStringLiteral("selectionLayer"));
        // The layer covers the viewport, so without this it would get the mouse events that the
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
            // Line ends count from element centres, while the mapping puts whole numbers at
            // element corners: end (0, 0) is drawn at element position (0.5, 0.5).
            const QPointF half(0.5, 0.5);
            const QPointF a = map.toClient(line->p1() + half);
            const QPointF b = map.toClient(line->p2() + half);
            for (const QPen& p : {rim, pen}) {
                painter.setPen(p);
                painter.drawLine(a, b);
            }
            painter.setBrush(bright);
            painter.drawEllipse(a, 3, 3);
            painter.drawEllipse(b, 3, 3);
            return;
        }
        // Not empty and no line leaves an area, so the optional holds a value here.
        const Selection::Area area = *selection_->area();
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
    }

private:
    Selection* selection_;
};

Selection::Tool Selection::tool() { return currentTool; }
void Selection::setTool(Tool tool) { currentTool = tool; }

Selection::Selection(QAbstractScrollArea* view, Mapping mapping, std::function<void()> changed)
    : QObject(view), view_(view), mapping_(std::move(mapping)), changed_(std::move(changed)) {
    // Selection::of finds the object by this name among the view's direct children.
    setObjectName(QStringLiteral("selection"));
    layer_ = new SelectionLayer(this, view->viewport());
    // Mouse and resize events come from the viewport, key presses from the view itself, so both
    // are watched.
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    // Esc reaches the view once a click has given it the focus.
    if (view->focusPolicy() == Qt::NoFocus)
        view->setFocusPolicy(Qt::ClickFocus);
}

Selection* Selection::of(QWidget* view) {
    return view ? view->findChild<Selection*>(QStringLiteral("selection"), Qt::FindDirectChildrenOnly) : nullptr;
}

// An empty line removes only the line; a selected area stays. setArea mirrors this.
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

// The y axis points down, so dy is negated: from (0, 0) to (3, -4) gives length 5 and angle 53.1.
// Adding 0.0 turns the negative zero of a level line to the right into a plain 0.
QString Selection::describeLine(const QLineF& line) {
    // Degrees anticlockwise from the x axis as seen on the screen, as the
    // spectrum readout gives directions.
    const double degrees = std::atan2(-line.dy(), line.dx()) * 180.0 / 3.14159265358979323846 + 0.0;
    return QObject::tr("Line: length %1 pixels, angle %2\u00b0")
        .arg(number(std::round(line.length() * 100.0) / 100.0), number(std::round(degrees * 10.0) / 10.0));
}

QString Selection::describeRect(const QRect& rect) {
    return QObject::tr("x %1  y %2  width %3  height %4 pixels")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

QPointF Selection::sampleAt(QPointF client) const {
    // A client position names a screen pixel; its centre is half a pixel in.
    const QPointF half(0.5, 0.5);
    const QPointF e = mapping_.toElement(client + half) - half;
    const QSize size = mapping_.extent();
    // The inner max keeps the upper bound from falling below the lower one when the extent is
    // empty, which std::clamp does not allow.
    return QPointF(std::clamp(e.x(), 0.0, std::max(0, size.width() - 1) * 1.0),
                   std::clamp(e.y(), 0.0, std::max(0, size.height() - 1) * 1.0));
}

// At two screen pixels per element, client x 7 maps to 3.5 and names element 3. A position beyond
// the image gives the nearest edge element, so a drag may leave the picture.
QPoint Selection::elementAt(QPointF client) const {
    // The element the pointer readout names for the same position.
    const QPointF e = mapping_.toElement(client);
    const QSize size = mapping_.extent();
    return QPoint(std::clamp(static_cast<int>(std::floor(e.x())), 0, std::max(0, size.width() - 1)),
                  std::clamp(static_cast<int>(std::floor(e.y())), 0, std::max(0, size.height() - 1)));
}

// Needs pressedAt_ to be set; the mouse move case checks that before calling.
void Selection::dragTo(QPointF client) {
    QString text;
    if (currentTool == Tool::line) {
        const QLineF line(sampleAt(*pressedAt_), sampleAt(client));
        setLine(line);
        text = describeLine(line);
    } else {
        // Both corner elements belong to the rectangle.
        const QPoint a = elementAt(*pressedAt_);
        const QPoint b = elementAt(client);
        // QRect built from two points includes both: elements 2 and 5 give width 4, and a drag
        // within one element gives 1 x 1.
        const QRect rect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                         QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
        setArea(Area{currentTool, rect});
        text = describeRect(rect);
    }
    if (dragging_)
        dragging_(text);
}

bool Selection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        // Esc is consumed only when there is a selection to remove; otherwise it goes on to the
        // view.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            !empty()) {
            clear();
            if (changed_)
                changed_();
            return true;
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::Resize:
        layer_->resize(view_->viewport()->size());
        break;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        pressedAt_.reset();
        moved_ = false;
        if (e->button() != Qt::LeftButton)
            break;
        const QPointF at = mapping_.toElement(e->position() + QPointF(0.5, 0.5));
        const QSize size = mapping_.extent();
        // A press outside the image leaves pressedAt_ empty, so the moves after it draw nothing.
        // The upper bounds are exclusive: with width 100, 99.9 starts a drag and 100 does not.
        if (at.x() >= 0 && at.y() >= 0 && at.x() < size.width() && at.y() < size.height())
            pressedAt_ = e->position();
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!pressedAt_ || !(e->buttons() & Qt::LeftButton))
            break;
        // Moving 2 right and 2 down is about 2.83 pixels and still a click. Once moved_ is set the
        // limit no longer applies, so a shape can be shrunk back towards its start.
        if (!moved_ && QLineF(*pressedAt_, e->position()).length() < kMinimumDrag)
            break;
        moved_ = true;
        dragTo(e->position());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // A plain click leaves moved_ false and so reports no change.
            if (moved_ && changed_)
                changed_();
            pressedAt_.reset();
            moved_ = false;
        }
        break;
    case QEvent::MouseButtonDblClick:
        // Qt sends this event in place of the second press, so moves that follow it must find no
        // start point.
        pressedAt_.reset();
        moved_ = false;
        break;
    default:
        break;
    }
    return false;
}
