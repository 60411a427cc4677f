#include "qtdc.h"

#include <QImage>
#include <QPainter>

void CQtDC::DrawRaster(int x, int y, const RgbRaster& raster) {
    if (!m_painter || raster.width < 1 || raster.height < 1)
        return;
    // The raster's 0x00RRGGBB words are what RGB32 stores; the image borrows them.
    const QImage image(reinterpret_cast<const uchar*>(raster.pixels.data()), raster.width, raster.height,
                       raster.width * 4, QImage::Format_RGB32);
    m_painter->drawImage(QPoint(x, y), image);
}

namespace {

// Rounds towards minus infinity, so that every device pixel of an enlarged
// element, left and above the origin too, names that element.
int floorDiv(long long a, long long b) {
    const long long q = a / b;
    return static_cast<int>(q * b > a ? q - 1 : q);
}

}  // namespace

void CQtDC::DPtoLP(CPoint* point) const {
    if (!point)
        return;
    point->x = floorDiv(static_cast<long long>(point->x - ViewportOrgX()) * ScaleDen(), ScaleNum());
    point->y = floorDiv(static_cast<long long>(point->y - ViewportOrgY()) * ScaleDen(), ScaleNum());
}

void CQtDC::LPtoDP(CPoint* point) const {
    if (!point)
        return;
    point->x = floorDiv(static_cast<long long>(point->x) * ScaleNum(), ScaleDen()) + ViewportOrgX();
    point->y = floorDiv(static_cast<long long>(point->y) * ScaleNum(), ScaleDen()) + ViewportOrgY();
}
