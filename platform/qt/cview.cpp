// Views: a QAbstractScrollArea whose viewport the view draws into through a
// CDC, plus the print and print-preview commands.
#include "afxwin.h"
#include "msgbox.h"
#include "qtwidgets_p.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>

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
        const CSize total = sv->GetTotalSize();
        if (total.cx > 0 && total.cy > 0)
            return QSize(total.cx, total.cy) + QSize(2 * frameWidth(), 2 * frameWidth());
    }
    return QSize(256, 256);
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

void ViewWidget::scrollContentsBy(int, int) { viewport()->update(); }

void ViewWidget::mouseMoveEvent(QMouseEvent* event) {
    if (view())
        view()->OnMouseMove(AfxMouseFlags(event), CPoint(event->position().toPoint().x(),
                                                         event->position().toPoint().y()));
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
    if (view() && event->button() == Qt::LeftButton)
        view()->OnLButtonDown(AfxMouseFlags(event), CPoint(event->position().toPoint().x(),
                                                           event->position().toPoint().y()));
}

void ViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (view() && event->button() == Qt::LeftButton)
        view()->OnLButtonDblClk(AfxMouseFlags(event), CPoint(event->position().toPoint().x(),
                                                             event->position().toPoint().y()));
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
    OnDraw(&dc);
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

void CScrollView::UpdateBars() {
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    if (!area)
        return;
    const QSize vp = area->viewport()->size();
    auto setBar = [](QScrollBar* bar, int total, int visible, int page, int line) {
        const int max = std::max(0, total - visible);
        if (bar->maximum() != max || bar->minimum() != 0)
            bar->setRange(0, max);
        const int pageStep = page > 0 ? page : std::max(1, visible);
        const int lineStep = line > 0 ? line : std::max(1, pageStep / 10);
        if (bar->pageStep() != pageStep)
            bar->setPageStep(pageStep);
        if (bar->singleStep() != lineStep)
            bar->setSingleStep(lineStep);
    };
    setBar(area->horizontalScrollBar(), m_totalLog.cx, vp.width(), m_pageLog.cx, m_lineLog.cx);
    setBar(area->verticalScrollBar(), m_totalLog.cy, vp.height(), m_pageLog.cy, m_lineLog.cy);
}

CPoint CScrollView::GetScrollPosition() const {
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    if (!area)
        return {};
    return CPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
}

void CScrollView::ScrollToPosition(CPoint pt) {
    auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data());
    if (!area)
        return;
    area->horizontalScrollBar()->setValue(pt.x);
    area->verticalScrollBar()->setValue(pt.y);
}

void CScrollView::OnPrepareDC(CDC* pDC, CPrintInfo* pInfo) {
    if (pDC) {
        if (pInfo) {
            pDC->SetViewportOrg(0, 0);
        } else {
            const CPoint pos = GetScrollPosition();
            pDC->SetViewportOrg(-pos.x, -pos.y);
        }
    }
    CView::OnPrepareDC(pDC, pInfo);
}
