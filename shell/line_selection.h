// The line a user draws over an image for Line Profile: a drag with the left
// button draws it, it stays until the next drag or Esc. It watches the view's
// widgets without taking their events, so the pointer readout and the double
// click go on as before, and draws itself on a see-through layer over the
// picture at whatever scale the view shows.
#pragma once

#include <QLineF>
#include <QObject>
#include <QPointF>
#include <QSize>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QWidget;

class LineSelection : public QObject {
public:
    struct Mapping {
        // Client position -> element coordinates, element (x, y) covering
        // [x, x + 1) x [y, y + 1); and back.
        std::function<QPointF(QPointF client)> toElement;
        std::function<QPointF(QPointF element)> toClient;
        // The image's extent in elements.
        std::function<QSize()> extent;
    };

    // changed runs when a drag has drawn a line and when Esc has taken it away.
    LineSelection(QAbstractScrollArea* view, Mapping mapping, std::function<void()> changed);
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    // The line between element centres, (0, 0) being the centre of element
    // (0, 0): what lineProfile takes. Empty when there is none.
    std::optional<QLineF> line() const { return line_; }
    void setLine(std::optional<QLineF> line);

    // A drag shorter than this many screen pixels is a click and keeps the line.
    static constexpr double kMinimumDrag = 3.0;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The one attached to a view's widget, if any.
    static LineSelection* of(QWidget* view);

private:
    QPointF sampleAt(QPointF client) const;  // clamped onto the image's element centres

    QAbstractScrollArea* view_;
    QWidget* layer_;
    Mapping mapping_;
    std::function<void()> changed_;
    std::optional<QLineF> line_;
    std::optional<QPointF> pressedAt_;  // client position of a left press
    bool dragging_ = false;
    friend class LineLayer;
};
