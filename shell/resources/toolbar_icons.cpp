// Toolbar pictures, 16 x 15 pixels: the desktop theme's icon where it has one,
// otherwise a small drawing of our own.
#include "afxdefs.h"
#include "resource.h"

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Shared by the drawings below. A QColor made from numbers can be built before the application
// object exists; a QPixmap at this place could not.
const QColor ink(40, 40, 40);
const QColor paper(250, 250, 250);
const QColor accent(30, 90, 170);

// Draws a sheet with its top right corner folded over. The fold is a fixed 4 pixels, so w and h
// have to be larger than that. With x = 3, y = 1, w = 10 and h = 13 the cut runs from (9, 1) to
// (13, 5) and the bottom edge lies at y = 14, the last row of the picture.
void page(QPainter& p, int x, int y, int w, int h) {
    p.setPen(ink);
    p.setBrush(paper);
    QPolygon outline;
    outline << QPoint(x, y) << QPoint(x + w - 4, y) << QPoint(x + w, y + 4) << QPoint(x + w, y + h)
            << QPoint(x, y + h);
    p.drawPolygon(outline);
    p.drawLine(x + w - 4, y, x + w - 4, y + 4);
    p.drawLine(x + w - 4, y + 4, x + w, y + 4);
}

// Centres the text in the whole picture. The size is set in pixels, not points, so the letters
// fill the same share of it at any screen resolution. The font and pen stay changed on the painter
// afterwards.
void text(QPainter& p, const QString& s, const QColor& c) {
    QFont f = p.font();
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRect(0, 0, 16, 15), Qt::AlignCenter, s);
}

// The lens is 9 pixels wide from (2, 1), so its centre is (6.5, 5.5). Antialiasing and the thick
// pen of the handle stay set on return, so a caller that draws on has to set its own pen.
void magnifier(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.5));
    p.setBrush(QColor(220, 232, 250));
    p.drawEllipse(2, 1, 9, 9);
    p.setPen(QPen(ink, 2.5));
    p.drawLine(10, 9, 14, 13);
}

// The picture is made transparent first, since a new pixmap has undefined contents. An id without
// a case leaves it blank.
QPixmap draw(UINT id) {
    QPixmap pm(16, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    switch (id) {
    case ID_FILE_NEW:
        page(p, 3, 1, 10, 13);
        break;
    case ID_FILE_OPEN:
        p.setPen(ink);
        p.setBrush(QColor(230, 190, 80));
        p.drawRect(1, 4, 12, 9);
        p.drawRect(1, 2, 5, 2);
        p.setBrush(QColor(250, 220, 120));
        p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)}));
        break;
    case ID_FILE_SAVE:
        p.setPen(ink);
        p.setBrush(accent);
        p.drawRect(1, 1, 13, 13);
        p.setBrush(paper);
        p.drawRect(4, 1, 7, 5);
        p.drawRect(3, 9, 9, 5);
        break;
    case ID_EDIT_CUT:
        p.setPen(QPen(ink, 1.2));
        p.drawLine(5, 1, 10, 9);
        p.drawLine(10, 1, 5, 9);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(2, 9, 4, 4);
        p.drawEllipse(9, 9, 4, 4);
        break;
    case ID_EDIT_COPY:
        page(p, 1, 1, 8, 9);
        // Drawn second, so that it covers the lower right part of the first sheet.
        page(p, 6, 5, 8, 9);
        break;
    case ID_EDIT_PASTE:
        p.setPen(ink);
        p.setBrush(QColor(200, 150, 90));
        p.drawRect(2, 2, 10, 12);
        p.setBrush(QColor(180, 180, 180));
        p.drawRect(5, 1, 4, 2);
        page(p, 7, 6, 7, 8);
        break;
    case ID_FILE_PRINT:
        p.setPen(ink);
        p.setBrush(paper);
        p.drawRect(4, 1, 8, 5);
        p.setBrush(QColor(190, 190, 190));
        p.drawRect(1, 6, 14, 6);
        p.setBrush(paper);
        p.drawRect(4, 10, 8, 4);
        break;
    case ID_APP_ABOUT:
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(accent);
        p.setBrush(QColor(220, 232, 250));
        p.drawEllipse(1, 0, 14, 14);
        text(p, QStringLiteral("?"), accent);
        break;
    // The braces are needed: the case declares objects, and a jump to a later label past their
    // initialisation would not compile.
    case ID_CONTEXT_HELP: {
        p.setPen(ink);
        p.setBrush(Qt::white);
        QPainterPath arrow;
        arrow.moveTo(1, 1);
        arrow.lineTo(1, 11);
        arrow.lineTo(4, 8);
        arrow.lineTo(6, 13);
        arrow.lineTo(8, 12);
        arrow.lineTo(6, 7);
        arrow.lineTo(9, 7);
        arrow.closeSubpath();
        p.drawPath(arrow);
        QFont f = p.font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.setPen(accent);
        p.drawText(QRect(8, 0, 8, 15), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case ID_TOOLS_FFT:
        text(p, QStringLiteral("FT"), accent);
        break;
    case ID_TOOLS_IFT:
        text(p, QStringLiteral("IF"), QColor(150, 40, 40));
        break;
    case ID_TOOLS_ZOOM:
        magnifier(p);
        break;
    case ID_VIEW_ZOOM_IN:
    case ID_VIEW_ZOOM_OUT:
        magnifier(p);
        p.setPen(QPen(ink, 1.2));
        // A stroke through the centre of the lens makes the minus; for Zoom In the upright stroke
        // through the same point turns it into a plus.
        p.drawLine(QPointF(4.5, 5.5), QPointF(8.5, 5.5));
        if (id == ID_VIEW_ZOOM_IN)
            p.drawLine(QPointF(6.5, 3.5), QPointF(6.5, 7.5));
        break;
    case ID_VIEW_ACTUAL_SIZE:
        text(p, QStringLiteral("1:1"), ink);
        break;
    case ID_VIEW_FIT:
        p.setPen(ink);
        p.setBrush(Qt::NoBrush);
        p.drawRect(1, 1, 13, 12);
        // Each line runs from a corner halfway towards (7, 7): from (13, 12) the offset (6, 5) is
        // halved and rounded to (3, 3), so the line ends at (10, 10).
        for (const QPoint& c : {QPoint(2, 2), QPoint(13, 2), QPoint(2, 12), QPoint(13, 12)})
            p.drawLine(c, QPoint(7, 7) + (c - QPoint(7, 7)) / 2);
        break;
    case ID_IMAGE_TOOL_LINE:
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 1.5));
        p.drawLine(QPointF(2, 13), QPointF(14, 2));
        break;
    case ID_IMAGE_TOOL_RECTANGLE:
        p.setPen(QPen(ink, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(2, 3, 11, 9);
        break;
    case ID_IMAGE_TOOL_ELLIPSE:
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 2.5, 13, 10));
        break;
    default:
        break;
    }
    return pm;
}

// Gives the freedesktop icon name of a command, or null, which makes QuvoCommandIcon() use the
// drawing alone.
const char* themeName(UINT id) {
    switch (id) {
    case ID_FILE_NEW:
        return "document-new";
    case ID_FILE_OPEN:
        return "document-open";
    case ID_FILE_SAVE:
        return "document-save";
    case ID_EDIT_CUT:
        return "edit-cut";
    case ID_EDIT_COPY:
        return "edit-copy";
    case ID_EDIT_PASTE:
        return "edit-paste";
    case ID_FILE_PRINT:
        return "document-print";
    case ID_APP_ABOUT:
        return "help-about";
    case ID_CONTEXT_HELP:
        return "help-contextual";
    case ID_VIEW_ZOOM_IN:
        return "zoom-in";
    case ID_VIEW_ZOOM_OUT:
        return "zoom-out";
    case ID_VIEW_ACTUAL_SIZE:
        return "zoom-original";
    case ID_VIEW_FIT:
        return "zoom-fit-best";
    default:
        return nullptr;  // our own commands have no themed picture
    }
}

}  // namespace

// The drawing is made first in either case, because fromTheme() takes it as the fallback for a
// theme without that name. An id known to neither switch gives a blank picture, not a null icon.
QIcon QuvoCommandIcon(UINT id) {
    const QIcon own(draw(id));
    const char* name = themeName(id);
    return name ? QIcon::fromTheme(QString::fromLatin1(name), own) : own;
}
