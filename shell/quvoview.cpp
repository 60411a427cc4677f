#include "quvoview.h"

#include "display_dialogs.h"
#include "edit_history.h"

#include "busy_note.h"
#include "color_legend.h"
#include "command_runner.h"
#include "image_files.h"
#include "mainfrm.h"
#include "memory_admission.h"
#include "operation_memory.h"
#include "operations.h"
#include "quvodoc.h"
#include "resource.h"
#include "zoom_steps.h"

#include "block_cache.h"
#include "split_scratch.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

IMPLEMENT_DYNCREATE(CQuvoView, CScrollView)

CQuvoView::CQuvoView() : viewtitle(new char[kTitleSize]), history_(std::make_unique<EditHistory>()) {
    std::strcpy(viewtitle, "null");
    OnCommandId(ID_EDIT_UNDO, &CQuvoView::OnEditUndo);
    OnCommandId(ID_EDIT_REDO, &CQuvoView::OnEditRedo);
    OnUpdateId(ID_EDIT_UNDO, &CQuvoView::OnUpdateEditUndo);
    OnUpdateId(ID_EDIT_REDO, &CQuvoView::OnUpdateEditRedo);
    OnCommandId(ID_FILE_NEW, &CQuvoView::OnFileNew);
    for (const quvo::OperationInfo& op : quvo::operationTable())
        if (op.commandId != 0)
            OnCommandRange(op.commandId, op.commandId, [this, &op](UINT) { RunOperation(op); });
    OnCommandId(ID_FILE_EXPORT, &CQuvoView::OnFileExport);
    OnCommandId(ID_FILE_EXPORT_VIEW, &CQuvoView::OnFileExportView);
    OnCommandId(ID_FILE_EXPORT_VIEW_BAR, &CQuvoView::OnFileExportViewWithBar);
    OnCommandId(ID_FILE_PRINT, &CView::OnFilePrint);
    OnCommandId(ID_FILE_PRINT_DIRECT, &CView::OnFilePrintDirect);
    OnCommandId(ID_FILE_PRINT_PREVIEW, &CView::OnFilePrintPreview);
    RegisterAnalysisCommands();
    RegisterStackCommands();
    RegisterDisplayCommands();
    RegisterRegionCommands();
    RegisterRemakeCommands();
    OnCommandId(ID_VIEW_ZOOM_IN, &CQuvoView::zoomIn);
    OnCommandId(ID_VIEW_ZOOM_OUT, &CQuvoView::zoomOut);
    OnCommandId(ID_VIEW_ACTUAL_SIZE, &CQuvoView::zoomToActualSize);
    OnCommandId(ID_VIEW_FIT, &CQuvoView::zoomToFit);
    OnUpdateId(ID_VIEW_ZOOM_IN, &CQuvoView::OnUpdateZoomIn);
    OnUpdateId(ID_VIEW_ZOOM_OUT, &CQuvoView::OnUpdateZoomOut);
}

CQuvoView::~CQuvoView() {
    CQuvoDoc* doc = GetDocument();
    delete[] viewtitle;
    viewtitle = nullptr;
    // A command or a mask update reading this window's image stops before the image goes.
    CommandRunner::instance().forget(this);
    StopMaskUpdates();
    // A view that never had its initial update has no entry to give up.
    if (doc && framehwnd != 0)
        doc->docimg.delmember(framehwnd);
}

CQuvoDoc* CQuvoView::GetDocument() const { return dynamic_cast<CQuvoDoc*>(CScrollView::GetDocument()); }

void CQuvoView::SetViewTitle(const char* text) { std::snprintf(viewtitle, kTitleSize, "%s", text ? text : ""); }

BOOL CQuvoView::PreCreateWindow(CREATESTRUCT& cs) { return CScrollView::PreCreateWindow(cs); }

void CQuvoView::OnFileNew() {
    if (CWinApp* app = AfxGetApp())
        app->OnFileNew();
}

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
    if (!scaleChosen) {
        // A picture larger than the room the frame gets in the main area opens
        // at the largest step that fits; the user zooms from there.
        scaleChosen = true;
        auto* frame = dynamic_cast<CMDIChildWnd*>(GetParentFrame());
        CMDIFrameWnd* main = frame ? frame->GetMDIFrame() : nullptr;
        if (main && main->mdiArea()) {
            QSize room = main->MDIClientSize();
            const QStyle* style = main->mdiArea()->style();
            const int border = 2 * style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth) + 4;
            room = room * 9 / 10 - QSize(border, border + style->pixelMetric(QStyle::PM_TitleBarHeight));
            const int step = zoom::fittingStep(imgx, imgy, room, zoom::kActualSize);
            SetScale(zoom::kSteps[step].num, zoom::kSteps[step].den);
        }
    }
    AttachLineSelection();
    AttachFrameSlider();
}

void CQuvoView::OnUpdate(CView* pSender, long lHint, CObject* pHint) {
    // The document's images may have changed in place.
    barScaleKept.reset();
    nonFiniteKept.reset();
    CScrollView::OnUpdate(pSender, lHint, pHint);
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
    if (!drawVisiblePart(pDC, h)) {
        if (colorflag == 0)
            doc->docimg.render(pDC, h);
        else
            doc->docimg.renderrgb2(pDC, h);
    }
    if (colorflag != 0)
        if (QWidget* widget = GetWidget())
            attachColorLegend(widget);
    // The bar follows the picture it stands beside.
    if (colourBar)
        placeColourBar();
    // Kept at its corner, and its length fit to the scale.
    if (scaleBar)
        placeScaleBar();
    if (topframe)
        topframe->SetWindowText("Oskvar");
    if (CFrameWnd* frame = GetParentFrame())
        frame->SetWindowText(viewtitle);
}

bool CQuvoView::drawVisiblePart(CDC* pDC, int h) {
    auto* dc = dynamic_cast<CQtDC*>(pDC);
    const VBfns* image = GetDocument()->docimg.findmember(h) ? pictureImage() : nullptr;
    if (!dc || dc->IsPrinting() || !dc->painter() || !image || image->getvbx() < 1 || image->getvby() < 1)
        return false;
    if (!centredOnce) {
        // A spectrum opens on its zero frequency. Its size has just been set,
        // so the scroll bars find their place first.
        centredOnce = true;
        if (image->getfreq() == 1)
            QTimer::singleShot(0, m_widget.data(), [this] { centreOn(QPointF(imgx / 2 + 0.5, imgy / 2 + 0.5)); });
    }
    // Only what the paint asks for: the visible part of the picture within the clip.
    QRect part = VisibleDeviceRect();
    const QPoint scroll(-dc->ViewportOrgX(), -dc->ViewportOrgY());
    if (dc->painter()->hasClipping())
        part &= dc->painter()->clipBoundingRect().toAlignedRect().translated(scroll);
    if (part.isEmpty())
        return true;
    // Values that are not finite show in a colour of their own, with a
    // range and without; a picture without any draws from its bytes alone.
    const RgbRaster raster =
        colorflag == 0 && (!look.plain() || marksNonFinite(*image))
            ? quvo::lookRaster(*image, look, scale(), part.x(), part.y(), part.width(), part.height())
            : viewRaster(*image, colorflag != 0, scale(), part.x(), part.y(), part.width(), part.height());
    dc->DrawRaster(part.x() - scroll.x(), part.y() - scroll.y(), raster);
    return true;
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
    // The new frame opens at its source's scale.
    for (CView* v : frame->GetViews())
        if (auto* qv = dynamic_cast<CQuvoView*>(v))
            qv->setScale(scale());
    frame->InitialUpdateFrame(nullptr, TRUE);
    frame->SetWindowText(text);
    newView = dynamic_cast<CQuvoView*>(frame->GetActiveView());
    if (newView) {
        newView->SetViewTitle(text);
        NoteDerived(newView, suffix);
    }
    hold = getviewhwnd(this);
    hnew = getframehwnd(frame);
    return frame;
}

namespace {

// What the commands beside the operation table take beside their results'
// planes. A command missing here and from the table is admitted as the
// hungriest is.
struct CommandScratch {
    UINT id;
    quvo::Scratch scratch;
};

constexpr CommandScratch kCommandScratch[] = {
    {ID_FILTER_MASKED_INVERSE, quvo::Scratch::transform}, {ID_FILTER_MASK_STOP, quvo::Scratch::transform},
    {ID_FILTER_MASK_PASS, quvo::Scratch::transform},      {ID_FILTER_MASK_CLEAR, quvo::Scratch::transform},
    {ID_FILTER_MASK_EDGE, quvo::Scratch::transform},      {ID_FILTER_MASK_LOAD, quvo::Scratch::transform},
    {ID_ANALYZE_PEAKS, quvo::Scratch::transform},
    // The spectrum's picture in a display mode: the new values and their bytes.
    {ID_VIEW_SPECTRUM_MODE_FIRST + 1, quvo::Scratch::none}, {ID_VIEW_SPECTRUM_MODE_FIRST + 2, quvo::Scratch::none},
    {ID_VIEW_SPECTRUM_MODE_FIRST + 3, quvo::Scratch::none}, {ID_VIEW_SPECTRUM_MODE_FIRST + 4, quvo::Scratch::none},
};

quvo::Scratch scratchOf(UINT id) {
    if (const quvo::OperationInfo* op = quvo::operationOfCommand(id))
        return op->scratch;
    for (const CommandScratch& c : kCommandScratch)
        if (c.id == id)
            return c.scratch;
    return quvo::Scratch::gaussFilter;
}

}  // namespace

BOOL CQuvoView::OnCmdMsg(UINT nID, CCmdUI* pCmdUI) {
    if (pCmdUI)
        return CScrollView::OnCmdMsg(nID, pCmdUI);
    struct Running {
        UINT& slot;
        UINT outer;
        ~Running() { slot = outer; }
    } running{runningCommand, runningCommand};
    runningCommand = nID;
    return CScrollView::OnCmdMsg(nID, pCmdUI);
}

bool CQuvoView::Admitted(std::uint64_t width, std::uint64_t height, unsigned results) {
    CFrameWnd* top = GetTopLevelFrame();
    const std::string name = top ? top->CommandName(runningCommand) : CommandName(runningCommand);
    const std::string refusal =
        quvo::memoryRefusal(name, quvo::operationBytes(width, height, scratchOf(runningCommand), results));
    if (refusal.empty())
        return true;
    AfxMessageBox(refusal.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

void CQuvoView::RunDerived(const char* suffix, VBfns (VBfns::*operation)() const, bool colour) {
    RunDerived(suffix, [operation](const VBfns& source) { return (source.*operation)(); }, colour);
}

void CQuvoView::RunDerived(const char* suffix, std::function<VBfns(const VBfns&)> operation, bool colour,
                           std::function<void(int)> made, bool fromSource) {
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    const VBfns& source = doc->docimg.getmember(getviewhwnd(this));
    if (!Admitted(static_cast<std::uint64_t>(std::max(source.getvbx(), 0)),
                  static_cast<std::uint64_t>(std::max(source.getvby(), 0)), 1))
        return;
    const std::string text = suffix;
    // The suffix without its colon names the command: "Computing FFT...".
    CommandRunner::Job job = NewJob(text[0] == ':' ? text.substr(1) : text);
    // One whose source's image was replaced meanwhile (a stack's next frame)
    // is made again from the new one.
    job.followsSource = fromSource;
    // Kept for a stack's windows, which are made again from each new frame.
    std::function<VBfns(const VBfns&)> follow = doc->stack ? operation : nullptr;
    job.compute = std::move(operation);
    // The window for the result opens once it is there: a command stopped or
    // failing leaves none.
    job.finish = [this, text, colour, made = std::move(made), follow = std::move(follow)](VBfns&& result) {
        CQuvoView* newView = nullptr;
        int from = 0;
        int hnew = 0;
        CFrameWnd* frame = OpenDerivedFrame(text.c_str(), newView, from, hnew);
        if (!frame)
            return;
        if (colour && newView)
            newView->colorflag = 1;
        // The result moves into its slot rather than being copied there, so
        // that the process holds it once.
        CQuvoDoc* d = GetDocument();
        d->docimg.addmember(std::move(result), hnew);
        // A window made from a stack's frame follows the frame.
        if (d->stack && follow)
            d->derivations.push_back({from, hnew, follow});
        frame->Invalidate(TRUE);
        if (made)
            made(hnew);
    };
    CommandRunner::instance().submit(std::move(job));
}

CommandRunner::Job CQuvoView::NewJob(const std::string& name) {
    CommandRunner& runner = CommandRunner::instance();
    if (topframe)
        runner.setStatusBar(topframe->statusbar.statusBar());
    CFrameWnd* top = GetTopLevelFrame();
    const std::string command = top ? top->CommandName(runningCommand) : CommandName(runningCommand);
    CommandRunner::Job job;
    job.name = name;
    job.owner = this;
    job.outOfMemory = [command] {
        const std::string message =
            "Not enough memory for " + command + ". The command was abandoned; every open document was kept.";
        AfxMessageBox(message.c_str(), MB_OK | MB_ICONEXCLAMATION);
    };
    if (CQuvoDoc* doc = GetDocument()) {
        // The image is shared with its slot, so that the window may show another meanwhile.
        const int hold = getviewhwnd(this);
        job.input = [doc, hold] { return doc->docimg.sharemember(hold); };
    }
    return job;
}

CommandRunner::Apply CQuvoView::AsCommand(UINT command, CommandRunner::Apply apply) {
    if (!apply)
        return apply;
    // What the result does next (a box, an admission, a further job) is named after the command.
    return [this, command, apply = std::move(apply)] {
        const UINT outer = std::exchange(runningCommand, command);
        apply();
        runningCommand = outer;
    };
}

void CQuvoView::RunOnImage(const std::string& name, std::function<CommandRunner::Apply(const VBfns&)> work) {
    CommandRunner::Job job = NewJob(name);
    job.work = [this, command = runningCommand, work = std::move(work)](const VBfns* source) {
        return AsCommand(command, work(*source));
    };
    CommandRunner::instance().submit(std::move(job));
}

void CQuvoView::RunWork(const std::string& name, std::function<CommandRunner::Apply()> work) {
    CommandRunner::Job job = NewJob(name);
    job.input = nullptr;
    job.work = [this, command = runningCommand, work = std::move(work)](const VBfns*) {
        return AsCommand(command, work());
    };
    CommandRunner::instance().submit(std::move(job));
}

void CQuvoView::RunOperation(const quvo::OperationInfo& op) { RunTableOperation(op, false); }

void CQuvoView::RunTableOperation(const quvo::OperationInfo& op, bool latticeFound) {
    if (op.filter == quvo::Filter::crop)
        OnImageCrop();
    else if (op.filter == quvo::Filter::zoom)
        OnToolsZoom();
    else if (op.kind == quvo::OperationKind::forwardTransform && RunFftOfSelection())
        return;
    else if (op.filter == quvo::Filter::bragg && !latticeFound)
        // The filter needs a lattice: without one a box says why and nothing runs.
        WithLattice([this, &op](const quvo::Lattice&) { RunTableOperation(op, true); });
    else if (op.dialog)
        RunSigmaFilter(op);
    else if (op.member)
        RunDerived(op.suffix, op.member, op.kind == quvo::OperationKind::colourClasses);
    else if (op.function)
        RunDerived(op.suffix, [&op](const VBfns& v) { return op.function(v, {}); }, false);
}

void CQuvoView::OnFileExport() { quvo::exportFromDialog(*this); }
void CQuvoView::OnFileExportView() { quvo::exportViewFromDialog(*this, false); }

void CQuvoView::OnFileExportViewWithBar() { quvo::exportViewFromDialog(*this, true); }

void CQuvoView::OnToolsZoom() {
    if (!Admitted(quvo::kZoomExtent, quvo::kZoomExtent, 2))
        return;
    zoomarmed = 1;
    CQuvoView* newView = nullptr;
    int hold = 0;
    int hnew = 0;
    CFrameWnd* frame = OpenDerivedFrame(quvo::operationOfCommand(ID_TOOLS_ZOOM)->suffix, newView, hold, hnew);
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
    // The message's point is the whole client pixel; the position it came
    // from keeps the fraction, which names the element when a device pixel
    // holds several (reduced scales at a device pixel ratio above 1).
    const QPointF exact = PointerPosition();
    if (static_cast<int>(std::floor(exact.x())) == point.x && static_cast<int>(std::floor(exact.y())) == point.y) {
        const QPoint e = elementAt(exact);
        return CPoint(e.x(), e.y());
    }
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
        topframe->exact.clear();
        return;
    }
    // One element is read; a frame not registered yet, or an element outside
    // its registered image, shows blank panes.
    const VBfns* image = doc->docimg.findmember(h);
    if (!image || p.x >= image->getvbx() || p.y >= image->getvby()) {
        topframe->posmode = -1;
        topframe->exact.clear();
        return;
    }
    topframe->exact = exactReadout(*image, p);
    // The value is that of the picture; the spectrum's own stays in the exact readout.
    const VBfns* picture = readoutImage();
    const float shownValue = (picture ? *picture : *image).getreal(p.x, p.y);
    if (image->getfreq() == 0) {
        topframe->posx = static_cast<float>(p.x);
        topframe->posy = static_cast<float>(p.y);
        topframe->posval = image->getreal(p.x, p.y);
        topframe->posmode = 0;
    }
    if (image->getfreq() == 1) {
        topframe->posx = static_cast<float>(p.x - imgx / 2);
        topframe->posy = static_cast<float>(p.y - imgy / 2);
        topframe->posval = shownValue;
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
        // The zoom window is remade by a zoom about this point.
        if (CQuvoView* zv = viewOfFrame(doc, zoomhwnd))
            NoteDerived(zv, {}, "zoom:" + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    doc->UpdateAllViews(nullptr);
}

namespace {

// Numbers for the exact readout: std::to_chars writes the decimal point
// whatever the locale, and without a precision the shortest text that reads
// back as the same float.
std::string number(float value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string number(double value, std::chars_format format, int precision) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, format, precision);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

}  // namespace

std::string CQuvoView::exactReadout(const VBfns& image, CPoint p) const {
    const VBfns* picture = image.getfreq() == 1 ? readoutImage() : nullptr;
    const float real = (picture ? *picture : image).getreal(p.x, p.y);
    const std::string value = readoutUnit == ReadoutUnit::percent ? number(real * 100.0) + " %"
                              : readoutUnit == ReadoutUnit::degrees
                                  ? number(real * 180.0 / 3.14159265358979323846) + "\u00b0"
                                  : number(real);
    const quvo::PixelSize& size = image.getpixelsize();
    const bool units = size.known();
    const std::string unit = units ? quvo::unitLabel(size.unit) : "";
    if (image.getfreq() != 1) {
        std::string position = "x " + std::to_string(p.x) + "  y " + std::to_string(p.y);
        if (units && !size.perUnit)
            position += "  (" + number(p.x * size.width, std::chars_format::general, 4) + " " + unit + ", " +
                        number(p.y * size.height, std::chars_format::general, 4) + " " + unit + ")";
        return position + "  value " + value;
    }
    const int u = p.x - imgx / 2;
    const int v = p.y - imgy / 2;
    // The complex plane keeps the zero frequency at element (0, 0); the picture shows it at the centre.
    const int X = image.getvbx();
    const int Y = image.getvby();
    const FComplex z = image.getcomplex((p.x - X / 2 + X) % X, (p.y - Y / 2 + Y) % Y);
    std::string text = "u " + std::to_string(u) + "  v " + std::to_string(v) + "  value " + value + "  complex (" +
                       number(z.re) + ", " + number(z.im) + ")";
    if (u == 0 && v == 0)
        return text + "  zero frequency";
    // Cycles per pixel along each axis; the direction is that of the wave
    // vector, in degrees anticlockwise from the x axis as seen on the screen.
    const double fx = static_cast<double>(u) / imgx;
    const double fy = static_cast<double>(v) / imgy;
    const double f = std::hypot(fx, fy);
    const double degrees = std::atan2(-fy, fx) * 180.0 / 3.14159265358979323846 + 0.0;  // no -0
    std::string perUnit, inUnit;
    if (units && size.perUnit) {
        // The spectrum's step is in cycles per unit along each axis.
        const double fu = std::hypot(u * size.width, v * size.height);
        perUnit = " (" + number(fu, std::chars_format::general, 4) + " c/" + unit + ")";
        inUnit = " (" + number(1.0 / fu, std::chars_format::general, 4) + " " + unit + ")";
    }
    return text + "  freq " + number(f, std::chars_format::general, 4) + " c/px" + perUnit + "  period " +
           number(1.0 / f, std::chars_format::general, 4) + " px" + inUnit + "  direction " +
           number(degrees, std::chars_format::fixed, 1) + "\u00b0";
}

void CQuvoView::refreshReadout() {
    if (!PointerInside() || !m_widget)
        return;
    const QPointF pos = PointerPosition();
    OnMouseMove(0, CPoint(static_cast<int>(std::floor(pos.x())), static_cast<int>(std::floor(pos.y()))));
}

void CQuvoView::OnScrolled() { refreshReadout(); }

// ---- zoom ------------------------------------------------------------------------------

void CQuvoView::setScale(ViewScale s) {
    const CSize client = ClientSize();
    setScale(s, QPointF(client.cx / 2.0, client.cy / 2.0));
}

void CQuvoView::setScale(ViewScale s, QPointF anchor) {
    scaleChosen = true;
    SetScale(s.num, s.den, anchor);
}

void CQuvoView::centreOn(QPointF element) {
    const CSize client = ClientSize();
    const double x = element.x() - client.cx / 2.0 * ScaleDen() / ScaleNum();
    const double y = element.y() - client.cy / 2.0 * ScaleDen() / ScaleNum();
    ScrollToPosition(CPoint(std::max(0, static_cast<int>(x)), std::max(0, static_cast<int>(y))));
}

void CQuvoView::zoomIn() {
    const int step = zoom::stepOf(scale());
    if (step + 1 < static_cast<int>(zoom::kSteps.size()))
        setScale(zoom::kSteps[step + 1]);
}

void CQuvoView::zoomOut() {
    const int step = zoom::stepOf(scale());
    if (step > 0)
        setScale(zoom::kSteps[step - 1]);
}

void CQuvoView::zoomToActualSize() { setScale(zoom::kSteps[zoom::kActualSize]); }

void CQuvoView::zoomToFit() {
    if (imgx < 1 || imgy < 1)
        return;
    setScale(zoom::kSteps[zoom::fittingStep(imgx, imgy, MaximumClientSize())]);
}

void CQuvoView::OnEditUndo() {
    if (history_->canUndo())
        history_->undo();
}

void CQuvoView::OnEditRedo() {
    if (history_->canRedo())
        history_->redo();
}

// The entries name what they take back; with nothing to take back they stay greyed.
void CQuvoView::OnUpdateEditUndo(CCmdUI* ui) {
    ui->Enable(history_->canUndo());
    ui->SetText(history_->canUndo() ? ("&Undo " + history_->undoName()).toUtf8().constData() : "&Undo");
}

void CQuvoView::OnUpdateEditRedo(CCmdUI* ui) {
    ui->Enable(history_->canRedo());
    ui->SetText(history_->canRedo() ? ("&Redo " + history_->redoName()).toUtf8().constData() : "&Redo");
}

void CQuvoView::OnUpdateZoomIn(CCmdUI* pCmdUI) {
    pCmdUI->Enable(zoom::stepOf(scale()) + 1 < static_cast<int>(zoom::kSteps.size()));
}

void CQuvoView::OnUpdateZoomOut(CCmdUI* pCmdUI) { pCmdUI->Enable(zoom::stepOf(scale()) > 0); }

BOOL CQuvoView::OnMouseWheel(UINT nFlags, short zDelta, CPoint) {
    if (!(nFlags & 0x8))  // MK_CONTROL
        return FALSE;
    // Ctrl+wheel zooms about the pointer, a step per notch (finer wheels add up).
    wheelAngle += zDelta;
    const QPointF anchor = PointerPosition();
    while (wheelAngle >= 120 || wheelAngle <= -120) {
        const int step = zoom::stepOf(scale()) + (wheelAngle > 0 ? 1 : -1);
        wheelAngle += wheelAngle > 0 ? -120 : 120;
        if (step >= 0 && step < static_cast<int>(zoom::kSteps.size()))
            setScale(zoom::kSteps[step], anchor);
    }
    return TRUE;
}
