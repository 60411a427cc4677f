#include "qtdc.h"

#include <QImage>
#include <QPainter>

void CQtDC::DrawRaster(int x, int y, const RgbRaster& raster) {
    if (!m_painter || raster.width < 1 || raster.height < 1)
        return;
    // The raster's 0x00RRGGBB words are what RGB32 stores; the image borrows them.
    const QImage image(reinterpret_cast<const uchar*>(raster.pixels.data()), raster.width, raster.height,
                       raster.width * 4, QImage::Format_RGB32);
    if (!m_bPrinting) {
        m_painter->drawImage(QPoint(x, y), image);
        return;
    }
    // Pages get a copy with the opaque alpha byte that RGB32 promises: the
    // print preview's page cache takes the byte as it stands, and 0x00 would
    // let the background show through the picture.
    QImage page = image.copy();
    for (int row = 0; row < page.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(page.scanLine(row));
        for (int col = 0; col < page.width(); ++col)
            line[col] |= 0xff000000u;
    }
    m_painter->drawImage(QPoint(x, y), page);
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
