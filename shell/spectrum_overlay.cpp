/*
 * Draws a spectrum's mask tint, peak marks and lattice over a view, and builds the mask's weights
 * on request. The edit methods change shapes_, edge_ or base_ and end in rebuild(), which clears
 * the tint if nothing is masked and otherwise leaves the old one up until setTint() brings the
 * new. maskOf() and tintOf() are static and work from a State or a mask alone, so they need no
 * widget; state() gives the snapshot to pass them. Positions are kept in element coordinates and
 * go through toClient_ at each paint, so a change of scale needs only a repaint.
 */
#include "spectrum_overlay.h"

#include "block_cache.h"
#include "latest_worker.h"
#include "worker_pool.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <cmath>

// The overlay is a child of the viewport outside any layout, so it takes its size here and follows
// later resizes through the event filter. Mouse events pass through it to what lies beneath. The
// object name is what of() searches for, so the two must stay the same.
SpectrumOverlay::SpectrumOverlay(QWidget* viewport, std::function<QPointF(QPointF)> toClient)
    : QWidget(viewport), toClient_(std::move(toClient)), updates_(new LatestWorker(this)) {
    setObjectName(QStringLiteral("spectrumOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(viewport->size());
    viewport->installEventFilter(this);
    show();
}

bool SpectrumOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        resize(parentWidget()->size());
    // False lets the viewport handle the event itself as well.
    return false;
}

// Looks among direct children only, so an overlay on a widget deeper inside is not taken for this
// one. A null viewport gives null.
SpectrumOverlay* SpectrumOverlay::of(QWidget* viewport) {
    return viewport ? viewport->findChild<SpectrumOverlay*>(QStringLiteral("spectrumOverlay"),
                                                            Qt::FindDirectChildrenOnly)
                    : nullptr;
}

// The same size again keeps the mask. Another size drops the shapes and the base, whose positions
// and weights belong to the old grid; the edge width stays.
void SpectrumOverlay::reset(int width, int height) {
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    shapes_.clear();
    base_.reset();
    rebuild();
}

void SpectrumOverlay::addShape(const quvo::MaskShape& shape) {
    shapes_.push_back(shape);
    rebuild();
}

void SpectrumOverlay::clearShapes() {
    shapes_.clear();
    base_.reset();
    rebuild();
}

void SpectrumOverlay::setEdge(double pixels) {
    edge_ = pixels;
    rebuild();
}

// The mask is held as shared and const, so that copies of a State share one plane instead of each
// having its own. The shapes drawn so far are dropped: the loaded mask is a new start.
void SpectrumOverlay::setBase(quvo::SpectrumMask base) {
    base_ = std::make_shared<const quvo::SpectrumMask>(std::move(base));
    shapes_.clear();
    rebuild();
}

SpectrumOverlay::State SpectrumOverlay::state() const { return {shapes_, edge_, base_}; }

void SpectrumOverlay::setState(const State& state) {
    shapes_ = state.shapes;
    edge_ = state.edge;
    base_ = state.base;
    rebuild();
}

// A base counts only if its size is exactly width x height; one of another size is ignored.
// Without shapes and such a base no plane is allocated.
quvo::SpectrumMask SpectrumOverlay::maskOf(const State& state, int width, int height) {
    const bool hasBase = state.base && !state.base->empty() && state.base->width() == width &&
                         state.base->height() == height;
    if (state.shapes.empty() && !hasBase)
        return quvo::SpectrumMask();
    quvo::SpectrumMask mask = quvo::buildMask(width, height, state.shapes, state.edge);
    if (hasBase) {
        float* m = mask.data();
        const float* b = state.base->data();
        // Base and shapes combine by multiplication, so an element that either one stops stays
        // stopped: weights 0.5 and 0.5 leave 0.25. Each task writes its own range of indices, so
        // no lock is needed.
        workers::parallelFor(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                             workers::kElementsPerTask, [m, b](std::size_t first, std::size_t end) {
                                 for (std::size_t i = first; i < end; ++i)
                                     m[i] *= b[i];
                             });
    }
    return mask;
}

// Builds a full mask to find out whenever there is a shape or a base, so the cost grows with the
// size of the spectrum.
bool SpectrumOverlay::changesNothing() const {
    const quvo::SpectrumMask m = mask();
    return m.empty() || m.allPass();
}

// The bounds of a box are inclusive on both sides, hence the <= and the + 1 in the loops. Given
// boxes must cover every element whose weight is not 1, as nothing outside them is looked at.
QImage SpectrumOverlay::tintOf(const quvo::SpectrumMask& mask, const std::vector<quvo::MaskBox>* boxes) {
    if (mask.empty())
        return QImage();
    const int w = mask.width(), h = mask.height();
    // Of a mask of stops only the boxes its shapes reach are read: outside
    // them every weight is 1 and the tint clear.
    const std::vector<quvo::MaskBox> whole{{0, w - 1, 0, h - 1}};
    const std::vector<quvo::MaskBox>& areas = boxes ? *boxes : whole;
    // The search ends at the first weight that is not 1. An empty list of boxes finds none and
    // gives a null image.
    const bool takes = boxes ? std::any_of(areas.begin(), areas.end(),
                                           [&mask](const quvo::MaskBox& b) {
                                               for (int x = b.x0; x <= b.x1; ++x)
                                                   for (int y = b.y0; y <= b.y1; ++y)
                                                       if (mask.at(x, y) != 1.0f)
                                                           return true;
                                               return false;
                                           })
                             : !mask.allPass();
    if (!takes)
        return QImage();
    // One byte an element: the strength taken away, drawn through a table of
    // reds; on a block of the pool's, as a plane's, so that a large tint lies
    // on huge pages that the workers fault in together.
    const qsizetype stride = (w + 3) & ~qsizetype{3};  // rows on 32-bit boundaries, as QImage wants them
    using Block = std::pair<void*, std::size_t>;
    // QImage does not copy a buffer it is given, so the block must live as long as the image and
    // its shared copies. The pair keeps address and size together because freeBlock() needs both;
    // the image's cleanup function receives it, frees the block and then deletes the pair.
    auto owned = std::make_unique<Block>(nullptr, static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
    owned->first = workers::allocateBlock(owned->second);
    auto* bits = static_cast<uchar*>(owned->first);
    QImage tint(
        bits, w, h, stride, QImage::Format_Indexed8,
        [](void* info) {
            const std::unique_ptr<Block> block(static_cast<Block*>(info));
            workers::freeBlock(block->first, block->second);
        },
        owned.release());
    // Entry a is red with alpha a, and entry 0 is fully clear.
    QList<QRgb> table(256);
    for (int a = 0; a < 256; ++a)
        table[a] = qRgba(a > 0 ? 255 : 0, 0, 0, a);
    tint.setColorTable(table);
    // Rows found from the block: scanLine() on the workers would count detaches.
    const auto rowBytes = static_cast<std::size_t>(stride);
    // With boxes the loops below write only inside them, so the rest of the block must be zeroed
    // first to be clear. Without boxes each pixel gets written anyway.
    if (boxes)
        workers::parallelFor(static_cast<std::size_t>(h), 64, [&](std::size_t y0, std::size_t y1) {
            std::memset(bits + y0 * rowBytes, 0, (y1 - y0) * rowBytes);
        });
    // The mask runs down columns, the picture along rows: bands of rows,
    // read in tiles of columns, keep both in cache.
    constexpr int tile = 64;
    const float* m = mask.data();
    for (const quvo::MaskBox& b : areas) {
        const int rows = b.y1 - b.y0 + 1;
        // The division rounds up: 130 rows give (130 + 63) / 64 = 3 bands, the last of 2 rows.
        // Bands share no row, so the workers never write to the same byte, and the boxes are done
        // one after another, so they may overlap.
        workers::parallelFor(static_cast<std::size_t>((rows + tile - 1) / tile), 1, [&](std::size_t b0, std::size_t b1) {
            for (std::size_t band = b0; band < b1; ++band) {
                const int y0 = b.y0 + static_cast<int>(band) * tile;
                const int y1 = std::min(y0 + tile, b.y1 + 1);
                for (int x0 = b.x0; x0 <= b.x1; x0 += tile)
                    for (int y = y0; y < y1; ++y) {
                        uchar* line = bits + static_cast<std::size_t>(y) * rowBytes;
                        for (int x = x0; x < std::min(x0 + tile, b.x1 + 1); ++x) {
                            // Elements lie column by column, so x is multiplied by the height. The
                            // clamp keeps the result within 0 to 120: weight 1 gives 0 (clear),
                            // 0.5 gives 60 and 0 gives 120, a little under half opaque.
                            const float v = std::clamp(m[static_cast<std::size_t>(x) * h + y], 0.0f, 1.0f);
                            line[x] = static_cast<uchar>(static_cast<int>((1.0f - v) * 120.0f + 0.5f));
                        }
                    }
            }
        });
    }
    return tint;
}

QImage SpectrumOverlay::tintOf(const State& state, const quvo::SpectrumMask& mask) {
    // A base may hold weights below 1 anywhere, so the whole mask is read. Without one the boxes
    // of the stops are enough, and if stopBoxes() gives none the whole mask is read too.
    if (state.base && !state.base->empty())
        return tintOf(mask);
    const auto boxes = quvo::stopBoxes(mask.width(), mask.height(), state.shapes, state.edge);
    return tintOf(mask, boxes ? &*boxes : nullptr);
}

void SpectrumOverlay::setTint(QImage tint) {
    tint_ = std::move(tint);
    update();
}

void SpectrumOverlay::rebuild() {
    // Without a shape or a mask read from a file nothing is tinted at once;
    // else the tint follows from the update that the edit starts.
    const bool hasBase = base_ && !base_->empty() && base_->width() == width_ && base_->height() == height_;
    // The test mirrors the one in maskOf(), size of the base included, so the tint disappears in
    // exactly the cases where the mask would be empty.
    if (shapes_.empty() && !hasBase)
        tint_ = QImage();
    update();
}

void SpectrumOverlay::setMarks(std::vector<Mark> marks) {
    marks_ = std::move(marks);
    update();
}

void SpectrumOverlay::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!tint_.isNull()) {
        // Only the part of the tint under the repainted area.
        const QPointF origin = toClient_(QPointF(0, 0));
        const QPointF far = toClient_(QPointF(width_, height_));
        // The scale is derived from two mapped corners, which assumes that toClient_ only scales
        // and shifts.
        const double sx = (far.x() - origin.x()) / width_;
        const double sy = (far.y() - origin.y()) / height_;
        const QRectF area = QRectF(event->rect()).intersected(QRectF(origin, far));
        if (!area.isEmpty() && sx > 0 && sy > 0) {
            // The source is widened to whole elements and the target computed back from it, so
            // that the elements keep their places however small the repainted area is. At scale 4
            // from origin 0, client 10 to 30 is element 2.5 to 7.5, widened to 2 to 8 and drawn at
            // 8 to 32.
            const QRect source =
                QRectF((area.left() - origin.x()) / sx, (area.top() - origin.y()) / sy, area.width() / sx,
                       area.height() / sy)
                    .toAlignedRect()
                    .intersected(tint_.rect());
            const QRectF target(origin.x() + source.x() * sx, origin.y() + source.y() * sy, source.width() * sx,
                                source.height() * sy);
            painter.drawImage(target, tint_, source);
        }
    }
    // The lattice is painted before the marks, so the numbers stay on top, and before the return
    // for an empty list of marks, which would otherwise skip it.
    if (latticeShown_)
        paintLattice(painter);
    if (marks_.empty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    for (const Mark& m : marks_) {
        // The half moves from an element's corner to its centre: at scale 4 from origin 0, element
        // 10 is marked at 42. The ring's radius of 6 is in client units and does not grow with the
        // scale.
        const QPointF c = toClient_(m.element + QPointF(0.5, 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, 160), 3.5));
        painter.drawEllipse(c, 6, 6);
        painter.setPen(QPen(QColor(0, 230, 255), 1.5));
        painter.drawEllipse(c, 6, 6);
        const QPointF at = c + QPointF(8, -8);
        // The number is drawn twice, black and shifted by 1 and then in colour, so that it can be
        // read on light and dark ground.
        painter.setPen(QColor(0, 0, 0));
        painter.drawText(at + QPointF(1, 1), QString::number(m.number));
        painter.setPen(QColor(0, 230, 255));
        painter.drawText(at, QString::number(m.number));
    }
}

// The radius is in elements like the points, and is turned into client units when painted.
void SpectrumOverlay::setLatticePoints(std::vector<QPointF> points, double radius) {
    latticePoints_ = std::move(points);
    latticeRadius_ = radius;
    update();
}

// From the first call on there is a cell, and later calls only move it; setLatticeShown() is the
// way to hide it.
void SpectrumOverlay::setCell(QPointF origin, QPointF a, QPointF b) {
    hasCell_ = true;
    cellOrigin_ = origin;
    cellA_ = a;
    cellB_ = b;
    update();
}

void SpectrumOverlay::setLatticeShown(bool shown) {
    latticeShown_ = shown;
    update();
}

void SpectrumOverlay::paintLattice(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A dark rim under a light line, so that both show on any colour map.
    for (const auto& [colour, width] : {std::pair{QColor(0, 0, 0, 150), 3.0}, std::pair{QColor(255, 200, 0), 1.2}}) {
        painter.setPen(QPen(colour, width));
        for (const QPointF& p : latticePoints_) {
            const QPointF c = toClient_(p + QPointF(0.5, 0.5));
            // Mapping a second point one radius to the right gives the radius at the present
            // scale: 2 elements at scale 4 are 8. At scale 1 they would be 2, and the minimum of 3
            // keeps the circle visible.
            const QPointF edge = toClient_(p + QPointF(0.5 + latticeRadius_, 0.5));
            const double r = std::max(3.0, edge.x() - c.x());
            painter.drawEllipse(c, r, r);
        }
        if (hasCell_) {
            // The corners go round the cell, with a + b between a and b; in another order the
            // sides would cross.
            const QPointF o = cellOrigin_, a = o + cellA_, b = o + cellB_, ab = o + cellA_ + cellB_;
            const QPointF corners[] = {toClient_(o), toClient_(a), toClient_(ab), toClient_(b)};
            painter.drawPolygon(corners, 4);
        }
    }
}
