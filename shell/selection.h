// What a user selects on an image: a line (for Line Profile), a rectangle
// or an ellipse (for Crop, FFT of a region, Measure and the spectrum masks).
// A drag with the left button draws the shape of the current tool; a drag
// inside a rectangle or an ellipse moves it, one from a corner handle
// resizes it; a line's end handles move its ends and a drag along it moves it
// whole; the arrow keys move the selection by a pixel (Shift: ten).
// The selection stays until the next drag or Esc. It watches the view's widgets
// without taking their events, so the pointer readout and the double click
// go on as before, and draws itself on a see-through layer over the picture
// at whatever scale the view shows.
#pragma once

#include <QLineF>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include "pixel_size.h"

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QWidget;

class Selection : public QObject {
public:
    // The tool a drag draws with; one for the whole workbench.
    enum class Tool { line, rectangle, ellipse };
    static Tool tool();
    static void setTool(Tool tool);

    struct Mapping {
        // Client position -> element coordinates, element (x, y) covering
        // [x, x + 1) x [y, y + 1); and back.
        std::function<QPointF(QPointF client)> toElement;
        std::function<QPointF(QPointF element)> toClient;
        // The image's extent in elements.
        std::function<QSize()> extent;
        // The physical size of a pixel, for the status bar's sizes in the unit; may be empty.
        std::function<quvo::PixelSize()> pixelSize;
    };

    // changed runs when a drag has drawn a shape and when Esc has taken it
    // away; dragging gets the shape's size while the drag goes on.
    Selection(QAbstractScrollArea* view, Mapping mapping, std::function<void()> changed);
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
    void setDragging(std::function<void(const QString&)> dragging) { dragging_ = std::move(dragging); }

    // The line between element centres, (0, 0) being the centre of element
    // (0, 0): what lineProfile takes. Empty unless a line is selected.
    std::optional<QLineF> line() const { return line_; }
    void setLine(std::optional<QLineF> line);

    // A rectangle or an ellipse (inscribed in rect): whole elements, on the image.
    struct Area {
        Tool shape = Tool::rectangle;
        QRect rect;
        bool operator==(const Area&) const = default;
    };
    std::optional<Area> area() const { return area_; }
    void setArea(std::optional<Area> area);
    std::optional<QRect> rectangle() const {
        return area_ && area_->shape == Tool::rectangle ? std::optional<QRect>(area_->rect) : std::nullopt;
    }

    bool empty() const { return !line_ && !area_; }

    // The whole selection, as the edit history keeps it.
    struct State {
        std::optional<QLineF> line;
        std::optional<Area> area;
        bool operator==(const State&) const = default;
    };
    State state() const { return {line_, area_}; }
    // Puts a kept state back: the status bar and changed hear of it, edited does not.
    void restore(const State& state);
    // Runs after each change a user made (a drag, a key, typed numbers) with
    // the selection as it was before it.
    void setEdited(std::function<void(const State& before)> edited) { edited_ = std::move(edited); }
    void clear();

    // The texts the status bar shows while dragging: widths and heights are
    // the numbers of pixels covered; with a known pixel size also in its unit.
    static QString describeLine(const QLineF& line, const quvo::PixelSize& size = {});
    static QString describeRect(const QRect& rect, const quvo::PixelSize& size = {});
    // The text of the selection as it is now; empty without one.
    QString describe() const;

    // Moves the selection by whole pixels, kept on the image (as the arrow keys do).
    void moveBy(QPoint step);
    // After a change made from outside (typed numbers): the status bar and
    // whoever follows the selection learn of it, as after a drag.
    void changedElsewhere(const State& before) { notify(before); }
    // The corner handles' half size in screen pixels: a press this close to a corner resizes.
    static constexpr double kHandle = 4.0;

    // A drag shorter than this many screen pixels is a click and keeps the selection.
    static constexpr double kMinimumDrag = 3.0;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The one attached to a view's widget, if any.
    static Selection* of(QWidget* view);
    // The see-through layer it draws on; other overlays go beneath it.
    QWidget* layer() const { return layer_; }

private:
    QPointF sampleAt(QPointF client) const;  // clamped onto the image's element centres
    QPoint elementAt(QPointF client) const;  // the element under it, clamped onto the image
    void dragTo(QPointF client);
    // What a left press at a client position takes hold of.
    enum class Grab { none, draw, move, corner, lineEnd, line };
    Grab grabAt(QPointF client, QPoint& anchorOrOffset) const;
    quvo::PixelSize pixelSize() const { return mapping_.pixelSize ? mapping_.pixelSize() : quvo::PixelSize{}; }
    void report() const;
    // After a user's change: changed, then edited with the state before.
    void notify(const State& before);

    QAbstractScrollArea* view_;
    QWidget* layer_;
    Mapping mapping_;
    std::function<void()> changed_;
    std::function<void(const QString&)> dragging_;
    std::function<void(const State&)> edited_;
    State pressState_;  // the selection when the left button went down
    std::optional<QLineF> line_;
    std::optional<Area> area_;
    std::optional<QPointF> pressedAt_;  // client position of a left press
    bool moved_ = false;
    Grab grab_ = Grab::none;
    // Moving: the pressed element's place within the shape; resizing: the
    // fixed corner element; a line's end: which one (x 0 or 1).
    QPoint grabPoint_;
    friend class SelectionLayer;
};
