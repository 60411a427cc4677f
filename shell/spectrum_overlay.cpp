#include "spectrum_overlay.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

SpectrumOverlay::SpectrumOverlay(QWidget* viewport, std::function<QPointF(QPointF)> toClient)
    : QWidget(viewport), toClient_(std::move(toClient)) {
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
    return false;
}

SpectrumOverlay* SpectrumOverlay::of(QWidget* viewport) {
    return viewport ? viewport->findChild<SpectrumOverlay*>(QStringLiteral("spectrumOverlay"),
                                                            Qt::FindDirectChildrenOnly)
                    : nullptr;
}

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

void SpectrumOverlay::rebuild() {
    const bool hasBase = base_ && !base_->empty() && base_->width() == width_ && base_->height() == height_;
    if (shapes_.empty() && !hasBase) {
        mask_ = quvo::SpectrumMask();
        tint_ = QImage();
        update();
        return;
    }
    mask_ = quvo::buildMask(width_, height_, shapes_, edge_);
    if (hasBase) {
        float* m = mask_.data();
        const float* b = base_->data();
        const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        for (std::size_t i = 0; i < n; ++i)
            m[i] *= b[i];
    }
    // What is taken away shows red, as strongly as it is taken.
    tint_ = QImage(width_, height_, QImage::Format_ARGB32_Premultiplied);
    // The mask runs down columns, the picture along rows: tiles keep both in cache.
    constexpr int tile = 64;
    for (int x0 = 0; x0 < width_; x0 += tile)
        for (int y0 = 0; y0 < height_; y0 += tile)
            for (int y = y0; y < std::min(y0 + tile, height_); ++y) {
                auto* line = reinterpret_cast<QRgb*>(tint_.scanLine(y));
                for (int x = x0; x < std::min(x0 + tile, width_); ++x) {
                    const float w = std::clamp(mask_.at(x, y), 0.0f, 1.0f);
                    const int a = static_cast<int>((1.0f - w) * 120.0f + 0.5f);
                    line[x] = qRgba(a, 0, 0, a);
                }
            }
    update();
}

void SpectrumOverlay::setMarks(std::vector<Mark> marks) {
    marks_ = std::move(marks);
    update();
}

void SpectrumOverlay::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!tint_.isNull() && !changesNothing()) {
        // Only the part of the tint under the repainted area.
        const QPointF origin = toClient_(QPointF(0, 0));
        const QPointF far = toClient_(QPointF(width_, height_));
        const double sx = (far.x() - origin.x()) / width_;
        const double sy = (far.y() - origin.y()) / height_;
        const QRectF area = QRectF(event->rect()).intersected(QRectF(origin, far));
        if (!area.isEmpty() && sx > 0 && sy > 0) {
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
    if (latticeShown_)
        paintLattice(painter);
    if (marks_.empty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    for (const Mark& m : marks_) {
        const QPointF c = toClient_(m.element + QPointF(0.5, 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, 160), 3.5));
        painter.drawEllipse(c, 6, 6);
        painter.setPen(QPen(QColor(0, 230, 255), 1.5));
        painter.drawEllipse(c, 6, 6);
        const QPointF at = c + QPointF(8, -8);
        painter.setPen(QColor(0, 0, 0));
        painter.drawText(at + QPointF(1, 1), QString::number(m.number));
        painter.setPen(QColor(0, 230, 255));
        painter.drawText(at, QString::number(m.number));
    }
}

void SpectrumOverlay::setLatticePoints(std::vector<QPointF> points, double radius) {
    latticePoints_ = std::move(points);
    latticeRadius_ = radius;
    update();
}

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
            const QPointF edge = toClient_(p + QPointF(0.5 + latticeRadius_, 0.5));
            const double r = std::max(3.0, edge.x() - c.x());
            painter.drawEllipse(c, r, r);
        }
        if (hasCell_) {
            const QPointF o = cellOrigin_, a = o + cellA_, b = o + cellB_, ab = o + cellA_ + cellB_;
            const QPointF corners[] = {toClient_(o), toClient_(a), toClient_(ab), toClient_(b)};
            painter.drawPolygon(corners, 4);
        }
    }
}
