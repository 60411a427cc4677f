// Device contexts that draw with a QPainter: the screen while a view paints,
// a printer page, or no target at all (a client context made only to convert
// coordinates).
#pragma once

#include "afxdefs.h"
#include "cdc.h"

class QPainter;
class CWnd;

class CQtDC : public CDC {
public:
    explicit CQtDC(QPainter* painter = nullptr, bool printing = false)
        : m_painter(painter), m_bPrinting(printing) {}

    // The raster lands at device (x, y), one device pixel per raster pixel.
    void DrawRaster(int x, int y, const RgbRaster& raster) override;

    QPainter* painter() const { return m_painter; }
    BOOL IsPrinting() const { return m_bPrinting; }
    void DPtoLP(CPoint* point) const;
    void LPtoDP(CPoint* point) const;

private:
    QPainter* m_painter;
    bool m_bPrinting;
};

// The context of a window's client area outside a paint: drawing into it does
// nothing (Qt paints only while painting), conversions work.
class CClientDC : public CQtDC {
public:
    explicit CClientDC(CWnd*) : CQtDC(nullptr) {}
};
