// Views: a QAbstractScrollArea whose viewport the view draws into through a
// CDC, plus the print and print-preview commands.
#include "afxwin.h"
#include "msgbox.h"
#include "qtwidgets_p.h"

#include <QApplication>
#include <new>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CScrollView, CView)

UINT AfxMouseFlags(const QMouseEvent* event) {
    // The flag values of the mouse messages: MK_LBUTTON 1, MK_RBUTTON 2,
    // MK_SHIFT 4, MK_CONTROL 8, MK_MBUTTON 16.
    UINT flags = 0;
    const Qt::MouseButtons b = event->buttons();
    if (b & Qt::LeftButton)
        flags |= 0x1;
    if (b & Qt::RightButton)
        flags |= 0x2;
    if (event->modifiers() & Qt::ShiftModifier)
        flags |= 0x4;
    if (event->modifiers() & Qt::ControlModifier)
        flags |= 0x8;
    if (b & Qt::MiddleButton)
        flags |= 0x10;
    return flags;
}

// ---- widget -------------------------------------------------------------------------

ViewWidget::ViewWidget(CView* owner) : WndLink(owner) {
    setObjectName(QStringLiteral("view"));
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

ViewWidget::~ViewWidget() {
    if (m_owner)
        m_owner->OnWidgetDestroyed();
}

QSize ViewWidget::sizeHint() const {
    if (auto* sv = dynamic_cast<CScrollView*>(view())) {
        const CSize total = sv->DeviceTotalSize();
        if (total.cx > 0 && total.cy > 0)
            return QSize(total.cx, total.cy) + QSize(2 * frameWidth(), 2 * frameWidth()) +
                   QSize(viewportMargins().left() + viewportMargins().right(),
                         viewportMargins().top() + viewportMargins().bottom());
    }
    return QSize(256, 256);
}

void ViewWidget::setSidePanel(QWidget* panel) {
    if (m_side && m_side != panel)
        m_side->hide();
    m_side = panel;
    if (!panel) {
        setViewportMargins(0, 0, 0, 0);
        return;
    }
    if (panel->parentWidget() != this)
        panel->setParent(this);
    // The room comes off the viewport, between it and the vertical scroll bar.
    setViewportMargins(0, 0, panel->sizeHint().width(), 0);
    placeSidePanel();
    panel->show();
}

void ViewWidget::placeSidePanel() {
    if (!m_side)
        return;
    const QRect vp = viewport()->geometry();
    m_side->setGeometry(vp.right() + 1, vp.top(), viewportMargins().right(), vp.height());
}

void ViewWidget::paintEvent(QPaintEvent*) {
    if (!view())
        return;
    QPainter painter(viewport());
    view()->PaintFromWidget(painter);
}

void ViewWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (auto* sv = dynamic_cast<CScrollView*>(view()))
        sv->UpdateBars();
}

void ViewWidget::scrollContentsBy(int, int) {
    viewport()->update();
    if (view())
        view()->OnScrolled();
}

namespace {

// A mouse message's point: the whole client pixel under the pointer (rounded
// down, as a device pixel ratio above 1 gives positions between pixels).
CPoint clientPixel(const QPointF& pos) {
    return CPoint(static_cast<int>(std::floor(pos.x())), static_cast<int>(std::floor(pos.y())));
}

// Where the pointer is on the viewport, with its fraction. The position of a
// mouse event reaching a child widget is rounded to whole logical pixels,
// which at a device pixel ratio above 1 is up to half a logical pixel off the
// device pixel under the pointer; its scene position keeps the fraction. That
// is counted from the window, or from the receiver itself where Qt maps it
// there, so either reading that lies next to the rounded position is taken.
QPointF exactPosition(const QWidget* viewport, const QSinglePointEvent* event) {
    const QPointF local = event->position();
    const QPointF scene = event->scenePosition();
    const auto near = [&local](QPointF p) { return std::abs(p.x() - local.x()) <= 0.5 && std::abs(p.y() - local.y()) <= 0.5; };
    const QPointF fromWindow = scene - QPointF(viewport->mapTo(viewport->window(), QPoint(0, 0)));
    if (near(fromWindow))
        return fromWindow;
    return near(scene) ? scene : local;
}

}  // namespace

void ViewWidget::mouseMoveEvent(QMouseEvent* event) {
    if (m_panning) {
        // Dragging with the middle button moves the picture with the pointer.
        const QPoint d = (event->position() - m_panStart).toPoint();
        horizontalScrollBar()->setValue(m_panBars.x() - d.x());
        verticalScrollBar()->setValue(m_panBars.y() - d.y());
    }
    if (!view())
        return;
    const QPointF pos = exactPosition(viewport(), event);
    view()->SetPointerPosition(pos, true);
    view()->OnMouseMove(AfxMouseFlags(event), clientPixel(pos));
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        m_panning = true;
        m_panStart = event->position();
        m_panBars = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
        viewport()->setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (view() && event->button() == Qt::LeftButton) {
        const QPointF pos = exactPosition(viewport(), event);
        view()->SetPointerPosition(pos, true);
        view()->OnLButtonDown(AfxMouseFlags(event), clientPixel(pos));
    }
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && m_panning) {
        m_panning = false;
        viewport()->unsetCursor();
    }
}

void ViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (view() && event->button() == Qt::LeftButton) {
        const QPointF pos = exactPosition(viewport(), event);
        view()->SetPointerPosition(pos, true);
        view()->OnLButtonDblClk(AfxMouseFlags(event), clientPixel(pos));
    }
}

void ViewWidget::wheelEvent(QWheelEvent* event) {
    if (view()) {
        const QPointF pos = exactPosition(viewport(), event);
        view()->SetPointerPosition(pos, true);
        UINT flags = 0;
        if (event->modifiers() & Qt::ShiftModifier)
            flags |= 0x4;
        if (event->modifiers() & Qt::ControlModifier)
            flags |= 0x8;
        const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        if (view()->OnMouseWheel(flags, static_cast<short>(std::clamp(delta, -32768, 32767)), clientPixel(pos))) {
            event->accept();
            return;
        }
    }
    if ((event->modifiers() & Qt::ShiftModifier) && !(event->modifiers() & Qt::ControlModifier)) {
        // Shift turns the wheel sideways.
        QScrollBar* bar = horizontalScrollBar();
        const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        bar->setValue(bar->value() - delta * QApplication::wheelScrollLines() * bar->singleStep() / 120);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

bool ViewWidget::viewportEvent(QEvent* event) {
    // The viewport also moves and narrows when a scroll bar comes or goes.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        placeSidePanel();
    if (event->type() == QEvent::Leave && view())
        view()->SetPointerPosition(view()->PointerPosition(), false);
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- CView ---------------------------------------------------------------------------

CView::CView() = default;

CView::~CView() {
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_pParentWnd))
        frame->RemoveView(this);
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

BOOL CView::Create(CWnd* pParentWnd, CCreateContext* pContext) {
    auto* frame = dynamic_cast<CFrameWnd*>(pParentWnd);
    if (!frame)
        return FALSE;
    CREATESTRUCT cs{WS_CHILD | WS_VISIBLE};
    if (!PreCreateWindow(cs))
        return FALSE;
    m_pParentWnd = pParentWnd;
    auto* w = new ViewWidget(this);
    AttachWidget(w);
    ConfigureWidget();
    frame->AddView(this);
    if (auto* child = dynamic_cast<CMDIChildWnd*>(frame); child && child->subWindow())
        child->subWindow()->setWidget(w);
    if (pContext && pContext->m_pCurrentDoc)
        pContext->m_pCurrentDoc->AddView(this);
    return TRUE;
}

BOOL CView::DestroyWindow() {
    delete this;
    return TRUE;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, long, CObject*) { Invalidate(TRUE); }

void CView::OnPrepareDC(CDC*, CPrintInfo* pInfo) {
    // Without a page count, one page is printed.
    if (pInfo && pInfo->GetMaxPage() == 0xffff)
        pInfo->m_bContinuePrinting = pInfo->m_nCurPage == 1;
}

void CView::PaintFromWidget(QPainter& painter) {
    const CWnd* frame = GetParent();
    CPaintScope scope(frame ? frame->GetSafeHwnd() : GetSafeHwnd());
    CQtDC dc(&painter);
    OnPrepareDC(&dc, nullptr);
    // A paint cannot be abandoned like a command; it says so once (boxes
    // raised by a paint are held and shown once per frame) and draws nothing.
    try {
        OnDraw(&dc);
    } catch (const std::bad_alloc&) {
        AfxMessageBox("Not enough memory for drawing this window.", MB_OK | MB_ICONEXCLAMATION);
    }
}

CSize CView::ClientSize() const {
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    if (!area)
        return {};
    return CSize(area->viewport()->width(), area->viewport()->height());
}

void CView::OnMouseMove(UINT, CPoint) {}
void CView::OnLButtonDown(UINT, CPoint) {}
void CView::OnLButtonDblClk(UINT, CPoint) {}
BOOL CView::OnMouseWheel(UINT, short, CPoint) { return FALSE; }

BOOL CView::OnCmdMsg(UINT nID, CCmdUI* pCmdUI) {
    if (DispatchOwn(nID, pCmdUI))
        return TRUE;
    return m_pDocument ? m_pDocument->OnCmdMsg(nID, pCmdUI) : FALSE;
}

// ---- printing --------------------------------------------------------------------------

BOOL CView::OnPreparePrinting(CPrintInfo* pInfo) { return DoPreparePrinting(pInfo); }
void CView::OnBeginPrinting(CDC*, CPrintInfo*) {}
void CView::OnEndPrinting(CDC*, CPrintInfo*) {}
void CView::OnPrint(CDC* pDC, CPrintInfo*) { OnDraw(pDC); }

BOOL CView::DoPreparePrinting(CPrintInfo* pInfo) {
    QPrinter* printer = AfxGetApp()->GetPrinter();
    pInfo->m_pPrinter = printer;
    if (pInfo->m_bPreview || pInfo->m_bDirect)
        return TRUE;
    CWnd* main = AfxGetMainWnd();
    QPrintDialog dialog(printer, main ? main->GetWidget() : nullptr);
    dialog.setWindowTitle(QObject::tr("Print"));
    return dialog.exec() == QDialog::Accepted ? TRUE : FALSE;
}

bool CView::PrintPages(QPrinter& printer, CPrintInfo& info) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        AfxMessageBox("The printer could not be started; nothing was printed.");
        return false;
    }
    // Pictures go into PDF files as they are, not as JPEG: a fine lattice
    // must keep its pixels.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    // Boxes raised while drawing a page wait until the page is done, as on screen.
    bool printed = false;
    {
        const CWnd* frame = GetParent();
        CPaintScope scope(frame ? frame->GetSafeHwnd() : GetSafeHwnd());
        CQtDC dc(&painter, true);
        OnBeginPrinting(&dc, &info);
        for (info.m_nCurPage = 1; info.m_nCurPage <= info.GetMaxPage(); ++info.m_nCurPage) {
            info.m_bContinuePrinting = true;
            OnPrepareDC(&dc, &info);
            if (!info.m_bContinuePrinting)
                break;
            if (printed)
                printer.newPage();
            const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
            info.m_rectDraw = CRect(0, 0, page.width(), page.height());
            OnPrint(&dc, &info);
            printed = true;
        }
        OnEndPrinting(&dc, &info);
    }
    painter.end();
    return printed;
}

void CView::OnFilePrint() {
    CPrintInfo info;
    if (OnPreparePrinting(&info) && info.m_pPrinter)
        PrintPages(*info.m_pPrinter, info);
}

void CView::OnFilePrintDirect() {
    CPrintInfo info;
    info.m_bDirect = true;
    if (OnPreparePrinting(&info) && info.m_pPrinter)
        PrintPages(*info.m_pPrinter, info);
}

void CView::OnFilePrintPreview() {
    CPrintInfo info;
    info.m_bPreview = true;
    if (!OnPreparePrinting(&info) || !info.m_pPrinter)
        return;
    CWnd* main = AfxGetMainWnd();
    QPrintPreviewDialog dialog(info.m_pPrinter, main ? main->GetWidget() : nullptr);
    dialog.setWindowTitle(QObject::tr("Print Preview"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [this, info](QPrinter* p) {
        CPrintInfo page = info;
        PrintPages(*p, page);
    });
    // The whole page opens in view; the toolbar zooms from there.
    if (auto* preview = dialog.findChild<QPrintPreviewWidget*>())
        preview->setZoomMode(QPrintPreviewWidget::FitInView);
    dialog.exec();
}

// ---- CScrollView ----------------------------------------------------------------------

CScrollView::CScrollView() = default;

void CScrollView::ConfigureWidget() {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data())) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

void CScrollView::SetScrollSizes(int nMapMode, CSize sizeTotal, const CSize& sizePage, const CSize& sizeLine) {
    const CSize total(std::max(0, sizeTotal.cx), std::max(0, sizeTotal.cy));
    if (nMapMode == m_nMapMode && total == m_totalLog && sizePage == m_pageLog && sizeLine == m_lineLog)
        return;
    m_nMapMode = nMapMode;
    m_totalLog = total;
    m_pageLog = sizePage;
    m_lineLog = sizeLine;
    UpdateBars();
}

namespace {

long long scaled(long long v, int num, int den) { return (v * num + den - 1) / den; }

// Rounds towards minus infinity (positions left of or above the picture).
int floorToInt(double v) { return static_cast<int>(std::floor(v)); }

}  // namespace

CSize CScrollView::DeviceTotalSize() const {
    return CSize(static_cast<int>(scaled(m_totalLog.cx, m_scaleNum, m_scaleDen)),
                 static_cast<int>(scaled(m_totalLog.cy, m_scaleNum, m_scaleDen)));
}

void CScrollView::UpdateBars() {
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    if (!area)
        return;
    const CSize total = DeviceTotalSize();
    // A picture that fits once the bars are gone needs none: measured against
    // the viewport alone, the bars would keep each other.
    QSize vp = area->viewport()->size();
    const QSize room = area->maximumViewportSize();
    if (total.cx <= room.width() && total.cy <= room.height())
        vp = room;
    // Page and line sizes are logical units; the bars count device pixels.
    auto setBar = [this](QScrollBar* bar, int total, int visible, int page, int line) {
        const int max = std::max(0, total - visible);
        if (bar->maximum() != max || bar->minimum() != 0)
            bar->setRange(0, max);
        const int pageStep = page > 0 ? static_cast<int>(scaled(page, m_scaleNum, m_scaleDen)) : std::max(1, visible);
        const int lineStep = line > 0 ? static_cast<int>(scaled(line, m_scaleNum, m_scaleDen)) : std::max(1, pageStep / 10);
        if (bar->pageStep() != pageStep)
            bar->setPageStep(pageStep);
        if (bar->singleStep() != lineStep)
            bar->setSingleStep(lineStep);
    };
    setBar(area->horizontalScrollBar(), total.cx, vp.width(), m_pageLog.cx, m_lineLog.cx);
    setBar(area->verticalScrollBar(), total.cy, vp.height(), m_pageLog.cy, m_lineLog.cy);
}

CPoint CScrollView::GetScrollPosition() const {
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    if (!area)
        return {};
    const QPoint p = LogicalAt(QPointF(0, 0));
    return CPoint(p.x(), p.y());
}

void CScrollView::ScrollToPosition(CPoint pt) {
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    if (!area)
        return;
    area->horizontalScrollBar()->setValue(static_cast<int>(static_cast<long long>(pt.x) * m_scaleNum / m_scaleDen));
    area->verticalScrollBar()->setValue(static_cast<int>(static_cast<long long>(pt.y) * m_scaleNum / m_scaleDen));
}

void CScrollView::SetScale(int num, int den) {
    const CSize client = ClientSize();
    SetScale(num, den, QPointF(client.cx / 2.0, client.cy / 2.0));
}

void CScrollView::SetScale(int num, int den, QPointF anchor) {
    num = std::max(1, num);
    den = std::max(1, den);
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    if (num == m_scaleNum && den == m_scaleDen)
        return;
    // The logical point under the anchor, with its fraction, before the change.
    const double lx = area ? (anchor.x() + area->horizontalScrollBar()->value()) * m_scaleDen / m_scaleNum : 0;
    const double ly = area ? (anchor.y() + area->verticalScrollBar()->value()) * m_scaleDen / m_scaleNum : 0;
    m_scaleNum = num;
    m_scaleDen = den;
    UpdateBars();
    if (area) {
        // Of the bar positions next to the exact one, one that keeps the very
        // unit under the anchor (the exact position falls between pixels).
        const auto place = [num, den](QScrollBar* bar, double logical, double at) {
            const int exact = floorToInt(logical * num / den - at + 0.5);
            for (int candidate : {exact, exact - 1, exact + 1}) {
                if (floorToInt((at + candidate) * den / num) == floorToInt(logical)) {
                    bar->setValue(candidate);
                    return;
                }
            }
            bar->setValue(exact);
        };
        place(area->horizontalScrollBar(), lx, anchor.x());
        place(area->verticalScrollBar(), ly, anchor.y());
        area->viewport()->update();
    }
    OnScrolled();
}

QRect CScrollView::VisibleDeviceRect() const {
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    if (!area)
        return {};
    const CSize total = DeviceTotalSize();
    const QRect visible(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value(),
                        area->viewport()->width(), area->viewport()->height());
    return visible.intersected(QRect(0, 0, total.cx, total.cy));
}

void CScrollView::SetSidePanel(QWidget* panel) {
    if (auto* widget = dynamic_cast<ViewWidget*>(m_widget.data())) {
        widget->setSidePanel(panel);
        UpdateBars();
    }
}

QSize CScrollView::MaximumClientSize() const {
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    return area ? area->maximumViewportSize() : QSize();
}

QPoint CScrollView::LogicalAt(QPointF clientPos) const {
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    const int sx = area ? area->horizontalScrollBar()->value() : 0;
    const int sy = area ? area->verticalScrollBar()->value() : 0;
    const double dpr = area ? area->viewport()->devicePixelRatioF() : 1.0;
    // The position names the device pixel under it; the picture is painted in
    // client pixels, and a device pixel shows the client pixel that holds its
    // centre (half a device pixel in, not half a client pixel; a centre on the
    // border between two goes to the first, as the painter has it). Where a
    // client pixel holds several units, the device pixel's start within it
    // picks one.
    const auto axis = [this, dpr](double p, int s) {
        const double device = std::floor(p * dpr + 1e-6);
        const double whole = std::ceil((device + 0.5) / dpr - 1e-9) - 1;
        const double within = std::max(device / dpr, whole) - whole;
        const long long num = m_scaleNum;
        const long long den = m_scaleDen;
        const long long scaledPos =
            (static_cast<long long>(whole) + s) * den + static_cast<long long>(std::floor(within * den + 1e-6));
        const long long q = scaledPos / num;
        return static_cast<int>(q * num > scaledPos ? q - 1 : q);
    };
    return QPoint(axis(clientPos.x(), sx), axis(clientPos.y(), sy));
}

QPointF CScrollView::ClientPosOf(QPointF logical) const {
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    const int sx = area ? area->horizontalScrollBar()->value() : 0;
    const int sy = area ? area->verticalScrollBar()->value() : 0;
    return QPointF(logical.x() * m_scaleNum / m_scaleDen - sx, logical.y() * m_scaleNum / m_scaleDen - sy);
}

void CScrollView::OnPrepareDC(CDC* pDC, CPrintInfo* pInfo) {
    if (pDC) {
        if (pInfo) {
            // Pages show the picture at its own size, whatever the view's scale.
            pDC->SetViewportOrg(0, 0);
            pDC->SetScale(1, 1);
        } else {
            auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
            const int sx = area ? area->horizontalScrollBar()->value() : 0;
            const int sy = area ? area->verticalScrollBar()->value() : 0;
            pDC->SetViewportOrg(-sx, -sy);
            pDC->SetScale(m_scaleNum, m_scaleDen);
        }
    }
    CView::OnPrepareDC(pDC, pInfo);
}
