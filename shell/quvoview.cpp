#include "quvoview.h"

#include "color_legend.h"
#include "mainfrm.h"
#include "quvodoc.h"
#include "resource.h"

#include <cstdio>
#include <cstring>

IMPLEMENT_DYNCREATE(CQuvoView, CScrollView)

CQuvoView::CQuvoView() : viewtitle(new char[kTitleSize]) {
    std::strcpy(viewtitle, "null");
    OnCommandId(ID_FILE_NEW, &CQuvoView::OnFileNew);
    OnCommandId(ID_TOOLS_FFT, &CQuvoView::OnToolsFft);
    OnCommandId(ID_TOOLS_IFT, &CQuvoView::OnToolsIft);
    OnCommandId(ID_TOOLS_ZOOM, &CQuvoView::OnToolsZoom);
    OnCommandId(ID_SPECIAL_COHERE1, &CQuvoView::OnSpecialCohere1);
    OnCommandId(ID_SPECIAL_COHERE2, &CQuvoView::OnSpecialCohere2);
    OnCommandId(ID_SPECIAL_SMOOTH3X3, &CQuvoView::OnSpecialSmooth3x3);
    OnCommandId(ID_SPECIAL_COLOR1, &CQuvoView::OnSpecialColor1);
    OnCommandId(ID_FILE_PRINT, &CView::OnFilePrint);
    OnCommandId(ID_FILE_PRINT_DIRECT, &CView::OnFilePrintDirect);
    OnCommandId(ID_FILE_PRINT_PREVIEW, &CView::OnFilePrintPreview);
    RegisterAnalysisCommands();
}

CQuvoView::~CQuvoView() {
    CQuvoDoc* doc = GetDocument();
    delete[] viewtitle;
    viewtitle = nullptr;
    // A view that never had its initial update has no entry to give up.
    if (doc && framehwnd != 0)
        doc->docimg.delmember(framehwnd);
}

CQuvoDoc* CQuvoView::GetDocument() const { return dynamic_cast<CQuvoDoc*>(CScrollView::GetDocument()); }

void CQuvoView::SetViewTitle(const char* text) { std::snprintf(viewtitle, kTitleSize, "%s", text ? text : ""); }

BOOL CQuvoView::PreCreateWindow(CREATESTRUCT& cs) { return CScrollView::PreCreateWindow(cs); }

void CQuvoView::OnFileNew() {}

void CQuvoView::OnInitialUpdate() {
    CScrollView::OnInitialUpdate();
    framehwnd = getviewhwnd(this);
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    const VBfns& image = doc->docimg.getmember(framehwnd);
    imgx = image.getvbx();
    imgy = image.getvby();
    topframe = dynamic_cast<CMainFrame*>(GetTopLevelFrame());
    SetScrollSizes(MM_TEXT, CSize(imgx, imgy));
}

void CQuvoView::OnDraw(CDC* pDC) {
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    const int h = getviewhwnd(this);
    const VBfns& image = doc->docimg.getmember(h);
    imgx = image.getvbx();
    imgy = image.getvby();
    SetScrollSizes(MM_TEXT, CSize(imgx, imgy));
    if (colorflag == 0) {
        doc->docimg.render(pDC, h);
    } else {
        doc->docimg.renderrgb2(pDC, h);
        if (QWidget* widget = GetWidget())
            attachColorLegend(widget);
    }
    if (topframe)
        topframe->SetWindowText("Oskvar");
    if (CFrameWnd* frame = GetParentFrame())
        frame->SetWindowText(viewtitle);
}

BOOL CQuvoView::OnPreparePrinting(CPrintInfo* pInfo) { return DoPreparePrinting(pInfo); }

void CQuvoView::OnBeginPrinting(CDC*, CPrintInfo*) {}

void CQuvoView::OnEndPrinting(CDC*, CPrintInfo*) {}

// ---- derived images ---------------------------------------------------------------

CFrameWnd* CQuvoView::OpenDerivedFrame(const char* suffix, CQuvoView*& newView, int& hold, int& hnew) {
    newView = nullptr;
    CQuvoDoc* doc = GetDocument();
    CFrameWnd* source = GetParentFrame();
    CDocTemplate* tmpl = doc ? doc->GetDocTemplate() : nullptr;
    if (!tmpl || !source)
        return nullptr;
    char text[500];
    source->GetWindowText(text, 200);
    std::strncat(text, suffix, sizeof text - std::strlen(text) - 1);

    CFrameWnd* frame = tmpl->CreateNewFrame(doc, source);
    if (!frame) {
        AfxMessageBox("No window could be made for the new image.");
        return nullptr;
    }
    frame->InitialUpdateFrame(nullptr, TRUE);
    frame->SetWindowText(text);
    newView = dynamic_cast<CQuvoView*>(frame->GetActiveView());
    if (newView)
        newView->SetViewTitle(text);
    hold = getviewhwnd(this);
    hnew = getframehwnd(frame);
    return frame;
}

void CQuvoView::RunDerived(const char* suffix, VBfns (VBfns::*operation)() const, bool colour) {
    RunDerived(suffix, [operation](const VBfns& source) { return (source.*operation)(); }, colour);
}

void CQuvoView::RunDerived(const char* suffix, const std::function<VBfns(const VBfns&)>& operation, bool colour) {
    CQuvoView* newView = nullptr;
    int hold = 0;
    int hnew = 0;
    CFrameWnd* frame = OpenDerivedFrame(suffix, newView, hold, hnew);
    if (!frame)
        return;
    if (colour && newView)
        newView->colorflag = 1;
    CQuvoDoc* doc = GetDocument();
    {
        CWaitCursor wait;
        doc->workimg = operation(doc->docimg.getmember(hold));
    }
    doc->docimg.addmember(doc->workimg, hnew);
    frame->Invalidate(TRUE);
}

void CQuvoView::OnToolsFft() { RunDerived(":FFT", &VBfns::fft, false); }
void CQuvoView::OnToolsIft() { RunDerived(":IFT", &VBfns::ifft, false); }
void CQuvoView::OnSpecialCohere1() { RunDerived(":Cohere1", &VBfns::rice5, false); }
void CQuvoView::OnSpecialCohere2() { RunDerived(":Cohere2", &VBfns::rice6, false); }
void CQuvoView::OnSpecialSmooth3x3() { RunDerived(":smooth3x3", &VBfns::smooth3x3, false); }
void CQuvoView::OnSpecialColor1() { RunDerived(":Color1", &VBfns::rice4, true); }

void CQuvoView::OnToolsZoom() {
    zoomarmed = 1;
    CQuvoView* newView = nullptr;
    int hold = 0;
    int hnew = 0;
    CFrameWnd* frame = OpenDerivedFrame(":Zoom", newView, hold, hnew);
    if (!frame)
        return;
    zoomhwnd = hnew;
    const VBfns placeholder;
    GetDocument()->docimg.addmember(placeholder, hnew);
    if (newView) {
        newView->colorflag = colorflag;
        newView->OnInitialUpdate();
    }
    frame->Invalidate(TRUE);
}

// ---- pointer ------------------------------------------------------------------------

CPoint CQuvoView::ToImage(CPoint point) {
    CClientDC dc(this);
    OnPrepareDC(&dc);
    dc.DPtoLP(&point);
    return point;
}

void CQuvoView::OnMouseMove(UINT, CPoint point) {
    const int h = getviewhwnd(this);
    const CPoint p = ToImage(point);
    CQuvoDoc* doc = GetDocument();
    if (!topframe || !doc)
        return;
    if (p.x < 0 || p.x >= imgx || p.y < 0 || p.y >= imgy) {
        topframe->posmode = -1;
        return;
    }
    // One element is read; a frame not registered yet, or an element outside
    // its registered image, shows blank panes.
    const VBfns* image = doc->docimg.findmember(h);
    if (!image || p.x >= image->getvbx() || p.y >= image->getvby()) {
        topframe->posmode = -1;
        return;
    }
    if (image->getfreq() == 0) {
        topframe->posx = static_cast<float>(p.x);
        topframe->posy = static_cast<float>(p.y);
        topframe->posval = image->getreal(p.x, p.y);
        topframe->posmode = 0;
    }
    if (image->getfreq() == 1) {
        topframe->posx = static_cast<float>(p.x - imgx / 2);
        topframe->posy = static_cast<float>(p.y - imgy / 2);
        topframe->posval = image->getreal(p.x, p.y);
        topframe->posmode = 1;
    }
}

void CQuvoView::OnLButtonDblClk(UINT nFlags, CPoint point) {
    CScrollView::OnLButtonDblClk(nFlags, point);
    const int h = getviewhwnd(this);
    const CPoint p = ToImage(point);
    if (zoomarmed != 1 || zoomhwnd == 0)
        return;
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    if (p.x >= 0 && p.x < imgx && p.y >= 0 && p.y < imgy) {
        const VBfns zoom = makeZoom(doc->docimg.getmember(h), p.x, p.y);
        doc->docimg.addmember(zoom, zoomhwnd);
    }
    doc->UpdateAllViews(nullptr);
}
