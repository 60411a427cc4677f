/*
 * Turns left-button drags over an image into a line held in element coordinates. Events of the
 * view and its viewport arrive in eventFilter, which remembers the press, converts positions
 * through the mapping and hands the result to setLine. That stores the line and asks the layer to
 * repaint, and the layer maps the stored ends back to client positions. Listeners hear of a drag
 * at its release and of Esc at once.
 */
#include "line_selection.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

// The see-through layer over the viewport that draws the line.
class LineLayer : public QWidget {
public:
    LineLayer(LineSelection* selection, QWidget* viewport) : QWidget(viewport), selection_(selection) {
        setObjectName(QStringLiteral("lineLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        resize(viewport->size());
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const std::optional<QLineF> line = selection_->line();
        if (!line)
            return;
        // The line counts from element centres but toClient from element corners, so sample (2, 3)
        // is drawn at element position (2.5, 3.5).
        const QPointF half(0.5, 0.5);
        const QPointF a = selection_->mapping_.toClient(line->p1() + half);
        const QPointF b = selection_->mapping_.toClient(line->p2() + half);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A dark rim under a bright line shows on light and on dark images.
        painter.setPen(QPen(QColor(0, 0, 0, 160), 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(a, b);
        painter.setPen(QPen(QColor(255, 220, 0), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(a, b);
        painter.setBrush(QColor(255, 220, 0));
        painter.drawEllipse(a, 3, 3);
        painter.drawEllipse(b, 3, 3);
    }

private:
    LineSelection* selection_;
};

LineSelection::LineSelection(QAbstractScrollArea* view, Mapping mapping, std::function<void()> changed)
    : QObject(view), view_(view), mapping_(std::move(mapping)), changed_(std::move(changed)) {
    setObjectName(QStringLiteral("lineSelection"));
    // The layer must exist before the filters go in, because a viewport resize uses it.
    layer_ = new LineLayer(this, view->viewport());
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    // Esc reaches the view once a click has given it the focus.
    if (view->focusPolicy() == Qt::NoFocus)
        view->setFocusPolicy(Qt::ClickFocus);
}

// The class has no Q_OBJECT, so the object name alone identifies it; no other direct child of a
// view may bear that name.
LineSelection* LineSelection::of(QWidget* view) {
    return view ? view->findChild<LineSelection*>(QStringLiteral("lineSelection"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

// Does not run changed_; the event handler does that itself.
void LineSelection::setLine(std::optional<QLineF> line) {
    line_ = line;
    layer_->update();
}

QPointF LineSelection::sampleAt(QPointF client) const {
    // A client position names a screen pixel; its centre is half a pixel in.
    const QPointF half(0.5, 0.5);
    // At one screen pixel per element, unscrolled, client (10, 4) becomes (10.5, 4.5) and then
    // sample (10, 4). The inner max keeps the upper bound at 0 for an empty image, as std::clamp
    // needs ordered bounds.
    const QPointF e = mapping_.toElement(client + half) - half;
    const QSize size = mapping_.extent();
    return QPointF(std::clamp(e.x(), 0.0, std::max(0, size.width() - 1) * 1.0),
                   std::clamp(e.y(), 0.0, std::max(0, size.height() - 1) * 1.0));
}

bool LineSelection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && line_) {
            setLine(std::nullopt);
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
        dragging_ = false;
        if (e->button() != Qt::LeftButton)
            break;
        // A drag must start on the image, though it may leave it: sampleAt clamps the later
        // positions.
        const QPointF at = mapping_.toElement(e->position() + QPointF(0.5, 0.5));
        const QSize size = mapping_.extent();
        if (at.x() >= 0 && at.y() >= 0 && at.x() < size.width() && at.y() < size.height())
            pressedAt_ = e->position();
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!pressedAt_ || !(e->buttons() & Qt::LeftButton))
            break;
        // The threshold holds only until the drag begins; after that the line may shrink below it.
        if (!dragging_ && QLineF(*pressedAt_, e->position()).length() < kMinimumDrag)
            break;
        dragging_ = true;
        setLine(QLineF(sampleAt(*pressedAt_), sampleAt(e->position())));
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (dragging_ && changed_)
                changed_();
            pressedAt_.reset();
            dragging_ = false;
        }
        break;
    // The second press of a double click comes as this event; without a start point, moving before
    // the release draws nothing.
    case QEvent::MouseButtonDblClick:
        pressedAt_.reset();
        dragging_ = false;
        break;
    default:
        break;
    }
    return false;
}
