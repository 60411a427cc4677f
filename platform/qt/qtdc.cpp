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

void CQtDC::DPtoLP(CPoint* point) const {
    if (!point)
        return;
    point->x -= ViewportOrgX();
    point->y -= ViewportOrgY();
}

void CQtDC::LPtoDP(CPoint* point) const {
    if (!point)
        return;
    point->x += ViewportOrgX();
    point->y += ViewportOrgY();
}
