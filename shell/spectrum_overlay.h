// What a spectrum window carries beside its image: the mask a user builds
// from stop and pass shapes (drawn as a translucent tint, the spectrum's
// values untouched), the frame of its Masked Inverse that follows every
// edit, and the numbered marks of Find Peaks. It lives as a see-through
// layer over the view's picture, beneath the selection.
//
// The overlay keeps what the mask is made of, not the mask: the plane of
// weights is built when asked for, and the tint (one byte an element) and
// the Masked Inverse are made again off the interface thread after an edit.
#pragma once

#include "spectrum_edit.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class SpectrumOverlay : public QWidget {
public:
    // toClient maps element coordinates to client positions at the view's scale.
    SpectrumOverlay(QWidget* viewport, std::function<QPointF(QPointF)> toClient);

    // The one over a view's viewport, if any.
    static SpectrumOverlay* of(QWidget* viewport);

    // The mask of a W x H spectrum: every shape with its partner, the edge
    // softening, on top of a mask read from a file (all pass without one).
    void reset(int width, int height);
    void addShape(const quvo::MaskShape& shape);
    void clearShapes();
    void setEdge(double pixels);
    double edge() const { return edge_; }
    void setBase(quvo::SpectrumMask base);
    const std::vector<quvo::MaskShape>& shapes() const { return shapes_; }
    // Everything the mask is made from, to be given back by Undo.
    struct State {
        std::vector<quvo::MaskShape> shapes;
        double edge = 0.0;
        std::shared_ptr<const quvo::SpectrumMask> base;
    };
    State state() const;
    void setState(const State& state);
    // The mask of a state on a W x H spectrum; empty while nothing is masked
    // (every frequency passes), so that a spectrum without a mask needs no
    // plane for one.
    static quvo::SpectrumMask maskOf(const State& state, int width, int height);
    // The mask as it is now, built anew.
    quvo::SpectrumMask mask() const { return maskOf(state(), width_, height_); }
    bool changesNothing() const;
    // The tint of a mask: what is taken away shows red, as strongly as it is
    // taken; null where the mask changes nothing. On the workers; of a mask
    // of stops only, given their stopBoxes, only those are read.
    static QImage tintOf(const quvo::SpectrumMask& mask, const std::vector<quvo::MaskBox>* boxes = nullptr);
    // The tint of a state's mask, read where the state's shapes reach.
    static QImage tintOf(const State& state, const quvo::SpectrumMask& mask);
    // The tint made off the interface thread for the state as it is now.
    void setTint(QImage tint);
    // The updates of the tint and the Masked Inverse after an edit.
    class LatestWorker& updates() { return *updates_; }

    // The frame showing this spectrum's masked inverse (0: none).
    int maskedFrame = 0;

    struct Mark {
        int number;
        QPointF element;  // the peak's position in window pixels (sub-bin)
    };
    void setMarks(std::vector<Mark> marks);
    const std::vector<Mark>& marks() const { return marks_; }

    // Analyze > Lattice: circles at the lattice points of a spectrum (window
    // pixels), or the cell a, b (pixels) drawn from an origin on an image.
    void setLatticePoints(std::vector<QPointF> points, double radius);
    void setCell(QPointF origin, QPointF a, QPointF b);
    const std::vector<QPointF>& latticePoints() const { return latticePoints_; }
    bool hasCell() const { return hasCell_; }
    // View > Lattice Overlay shows or hides both.
    void setLatticeShown(bool shown);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();

    std::function<QPointF(QPointF)> toClient_;
    int width_ = 0;
    int height_ = 0;
    std::vector<quvo::MaskShape> shapes_;
    double edge_ = 0.0;
    // Shared with the edit history, which keeps the masks a user loaded.
    std::shared_ptr<const quvo::SpectrumMask> base_;
    QImage tint_;  // one byte per element (indexed), clear where everything passes
    class LatestWorker* updates_ = nullptr;
    std::vector<Mark> marks_;
    std::vector<QPointF> latticePoints_;
    double latticeRadius_ = 0.0;
    bool hasCell_ = false;
    QPointF cellOrigin_, cellA_, cellB_;
    bool latticeShown_ = true;
    void paintLattice(QPainter& painter);
};
