// The selection tools and what works on a selection: Crop, FFT of a region,
// Measure into the Results window, the masks of a spectrum window with its
// live Masked Inverse, and Find Peaks.
#include "quvoview.h"

#include "analysis.h"
#include "busy_note.h"
#include "edit_history.h"
#include "image_export.h"
#include "image_import.h"
#include "latest_worker.h"
#include "mainfrm.h"
#include "operations.h"
#include "quvodoc.h"
#include "resource.h"
#include "results_window.h"
#include "selection.h"
#include "selection_dialog.h"
#include "sigmadialog.h"
#include "spectrum_edit.h"
#include "spectrum_overlay.h"
#include "worker_pool.h"

#include <QAbstractScrollArea>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>

#include <cmath>
#include <memory>
#include <functional>
#include <filesystem>
#include <cstring>

namespace {

QString number(double v) { return QString::fromStdString(quvo::formatNumber(v)); }

// QRect's right() and bottom() lie one short of x + width and y + height, so the region takes the
// width and height themselves. A rectangle at x 10 that is 30 wide covers columns 10 to 39 and
// becomes {10, .., 30, ..}.
quvo::Region regionOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

std::string cropSuffix(const quvo::Region& r) {
    // The values go in the order x, y, width, height, which the crop operation's own suffix format
    // has to share. The lookup's result is dereferenced unchecked, so the crop command must stay
    // in the operations table.
    const double values[] = {double(r.x), double(r.y), double(r.width), double(r.height)};
    return quvo::captionSuffix(*quvo::operationOfCommand(ID_IMAGE_CROP), values);
}


// "Results - NAME": the Window menu tells the documents' tables apart.
// The name is the file's, or for a document without one (the test pattern)
// its first window's caption before any suffix.
QString resultsCaption(CQuvoDoc* doc) {
    QString name = QFileInfo(QString::fromStdString(doc->GetPathName())).fileName();
    if (name.isEmpty())
        for (CView* v : doc->GetViews())
            if (auto* qv = dynamic_cast<CQuvoView*>(v)) {
                // section(':', 0, 0) keeps what stands before the first colon, so a window
                // captioned "Pattern:FFT" gives "Pattern", and a caption without a colon is kept
                // whole.
                name = QString::fromStdString(qv->frameCaption()).section(QLatin1Char(':'), 0, 0);
                break;
            }
    // Reached when the document has no path and no CQuvoView gave a name, for instance because the
    // caption is empty or starts with a colon.
    if (name.isEmpty())
        name = QString::fromStdString(doc->GetTitle());
    return QStringLiteral("Results - ") + name;
}

// The Results window of the document, made when asked for and not there yet.
ResultsWindow* resultsOf(CQuvoDoc* doc, CMainFrame* main, bool create) {
    // A document's table is found by walking its plot windows and looking at the widget inside
    // each MDI subwindow. Reusing the one found is what lets rows of successive commands collect
    // in one place.
    for (QWidget* w : doc->PlotWindows())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            if (auto* results = qobject_cast<ResultsWindow*>(sub->widget())) {
                // The document may have been saved under another name meanwhile.
                sub->setWindowTitle(resultsCaption(doc));
                return results;
            }
    // Null also comes back when there is no main window or MDI area to put a new table in, so
    // callers have to test the result even when they ask for creation.
    if (!create || !main || !main->mdiArea())
        return nullptr;
    auto* results = new ResultsWindow;
    QMdiSubWindow* sub = main->mdiArea()->addSubWindow(results);
    // Closing the window destroys it together with the table inside it, so the rows go too and no
    // pointer to the table may be kept across commands.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(resultsCaption(doc));
    sub->setObjectName(QStringLiteral("resultsWindow"));
    // The search at the top of this function goes through the document's plot windows. Without
    // this registration the next command would miss the table and open a second one.
    doc->AddPlotWindow(sub);
    sub->resize(760, 300);
    AfxFitIntoMDIArea(sub, main->MDIClientSize());
    sub->show();
    return results;
}

// Brings the table forward with its new block's first row in view, and the window to the front.
void showResults(ResultsWindow* results, ResultsWindow::Table table, int firstRow) {
    results->showTable(table);
    // firstRow is the row count from before the new rows went in. When a command added nothing it
    // is therefore one past the last row, as after a peak search without a peak.
    results->showBlock(table, firstRow);
    // addSubWindow made the MDI subwindow the parent of the table, so the parent is the window to
    // bring forward.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(results->parentWidget())) {
        sub->show();
        sub->raise();
    }
}

// Asks for a mask file; false when none was chosen.
bool askMaskFile(bool open, std::string& chosen) {
    CWinApp* app = AfxGetApp();
    // Without an application object there is no dialog to run, and callers see the same false as
    // for a cancelled one.
    if (!app)
        return false;
    CWinApp::FileDialogRequest request;
    request.open = open;
    request.kind = QStringLiteral("mask");
    request.keepFilters = true;
    request.title = open ? QObject::tr("Load Mask") : QObject::tr("Save Mask");
    request.filters = {QObject::tr("PNG images (*.png)")};
    if (open)
        request.filters << QObject::tr("All files (*)");
    request.defaultSuffix = QStringLiteral("png");
    // A name is proposed for saving only; when opening, the user has to pick an existing file.
    request.fileName = open ? QString() : QStringLiteral("mask.png");
    return app->RunFileDialog(request, chosen);
}

// The last edge width given, the default of the next dialog (for this run).
std::vector<double> lastEdge{0.0};

// What the edge dialog asks, declared as the operations' arguments are.
const quvo::Argument kEdgeWidth[] = {
    {"width", "W", quvo::ArgumentType::number, {0.0, true}, quvo::kNoHigh, 0.0, quvo::ArgumentUnit::pixels,
     "the width of the cosine over the mask's edges", "Width:", "the width must be a finite number from 0 up"},
};

// The overlay of a spectrum window, made (and sized to its image) when create is set.
SpectrumOverlay* overlayOf(CQuvoView* view, bool create) {
    // The overlay lives on the scroll area's viewport, not on the area itself, so a view whose
    // widget is no scroll area has no overlay and the result is null. Callers test for that
    // whether or not they ask for creation.
    auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
    if (!area)
        return nullptr;
    SpectrumOverlay* overlay = SpectrumOverlay::of(area->viewport());
    if (!overlay && create) {
        // The overlay gets a function that turns image elements into window positions through the
        // raw view pointer, so it must not be used once the view is gone.
        overlay = new SpectrumOverlay(area->viewport(), [view](QPointF e) { return view->clientPosOf(e); });
        // A new overlay goes beneath the selection's layer, so that a mask's tint does not cover
        // the outline being dragged.
        if (Selection* s = Selection::of(area))
            overlay->stackUnder(s->layer());
    }
    // This runs for an overlay that already exists as well: each call with create set passes on
    // the window's present image size. A window without an image leaves the overlay's size as it
    // was.
    if (overlay && create) {
        const VBfns* image = view->GetDocument()->docimg.findmember(view->framehwnd);
        if (image)
            overlay->reset(image->getvbx(), image->getvby());
    }
    return overlay;
}

// The Masked Inverse of a spectrum window: its transform taken from the
// window's complex plane, masked and transformed back inside the result's
// own planes, in space again.
VBfns maskedInverseOf(const VBfns& spectrum, const quvo::SpectrumMask& mask) {
    // The menu command and the live update both come through here, so an inverse that follows an
    // edit is computed just like one made afresh.
    VBfns result = quvo::maskedInverse(quvo::Spectrum::of(spectrum), mask, "Masked");
    // The result is in space while the spectrum's own calibration belongs to frequencies, so the
    // pixel size has to be worked back from the spectrum and not carried over.
    result.setpixelsize(quvo::spatialPixelSize(spectrum));
    return result;
}


// The spectrum window of a view's image: the view itself when it shows a
// spectrum, else the open ":FFT" of it.
CQuvoView* spectrumOf(CQuvoDoc* doc, CQuvoView* view, const VBfns& image) {
    // A getfreq() of 1 marks an image that is a spectrum; the mask commands are enabled by the
    // same test.
    if (image.getfreq() == 1)
        return view;
    for (CView* v : doc->GetViews()) {
        auto* qv = dynamic_cast<CQuvoView*>(v);
        if (!qv || qv == view)
            continue;
        const VBfns* other = doc->docimg.findmember(qv->framehwnd);
        // Caption and size must both agree. For a window "cell" only "cell:FFT" counts, so the
        // transform of a cropped part, whose caption has the crop's suffix in between, is passed
        // over. Equal sizes matter because callers place marks in the spectrum by this image's
        // width and height.
        if (other && other->getfreq() == 1 && other->getvbx() == image.getvbx() && other->getvby() == image.getvby() &&
            qv->frameCaption() == view->frameCaption() + ":FFT")
            return qv;
    }
    return nullptr;
}

// What a double click on a row of the Results window does: the spectrum
// window comes to the front, centred on the element at (window pixels).
std::function<void()> centringOn(CQuvoDoc* doc, int spectrumHandle, QPointF at) {
    return [doc, spectrumHandle, at] {
        // The action is kept with a table row and may run long after the command. It therefore
        // holds the window's handle and looks the view up again; a window closed meanwhile, or
        // handle 0 for no spectrum, makes the double click do nothing.
        CQuvoView* target = viewOfFrame(doc, spectrumHandle);
        if (!target)
            return;
        auto* frame = dynamic_cast<CMDIChildWnd*>(target->GetParentFrame());
        if (frame && frame->GetMDIFrame())
            frame->GetMDIFrame()->MDIActivate(frame);
        // Adding half an element aims at the middle of the element, not its corner: element 128
        // covers 128 to 129, so the view centres on 128.5.
        target->centreOn(at + QPointF(0.5, 0.5));
    };
}

}  // namespace

CQuvoView* viewOfFrame(CQuvoDoc* doc, int handle) {
    // Handle 0 stands for "no window" throughout, as in maskedFrame and the rows' spectrum handle,
    // so it must not match any view.
    if (!doc || handle == 0)
        return nullptr;
    // Work that finishes later remembers a handle and asks here whether its window is still open,
    // which a stored view pointer could not tell.
    for (CView* v : doc->GetViews())
        if (auto* qv = dynamic_cast<CQuvoView*>(v); qv && qv->framehwnd == handle)
            return qv;
    return nullptr;
}

void CQuvoView::RegisterRegionCommands() {
    for (UINT id : {ID_IMAGE_TOOL_LINE, ID_IMAGE_TOOL_RECTANGLE, ID_IMAGE_TOOL_ELLIPSE})
        OnUpdateId(id, &CQuvoView::OnUpdateImageTool);
    // One handler serves the whole range, so the three tool ids must stay consecutive, with the
    // line first and the ellipse last. The tool is set on the Selection class, not on this view,
    // and so holds for all windows.
    OnCommandRange(ID_IMAGE_TOOL_LINE, ID_IMAGE_TOOL_ELLIPSE, [](UINT id) {
        Selection::setTool(id == ID_IMAGE_TOOL_RECTANGLE ? Selection::Tool::rectangle
                           : id == ID_IMAGE_TOOL_ELLIPSE ? Selection::Tool::ellipse
                                                         : Selection::Tool::line);
    });
    OnCommandId(ID_IMAGE_SELECTION, &CQuvoView::OnImageSelection);
    OnUpdateRange(ID_IMAGE_SELECTION, ID_IMAGE_SELECTION, [this](CCmdUI* ui) { ui->Enable(shownImage() != nullptr); });
    OnCommandId(ID_IMAGE_CROP, &CQuvoView::OnImageCrop);
    OnCommandId(ID_ANALYZE_MEASURE, &CQuvoView::OnAnalyzeMeasure);
    OnCommandId(ID_ANALYZE_PEAKS, &CQuvoView::OnAnalyzePeaks);
    OnCommandId(ID_ANALYZE_LATTICE, &CQuvoView::OnAnalyzeLattice);
    OnCommandId(ID_ANALYZE_STRAIN, &CQuvoView::OnAnalyzeStrain);
    OnCommandId(ID_VIEW_LATTICE_OVERLAY, &CQuvoView::OnViewLatticeOverlay);
    OnUpdateRange(ID_VIEW_LATTICE_OVERLAY, ID_VIEW_LATTICE_OVERLAY, [this](CCmdUI* ui) {
        ui->Enable(shownImage() != nullptr);
        ui->SetCheck(latticeShown ? 1 : 0);
    });
    OnCommandId(ID_FILTER_MASK_STOP, &CQuvoView::OnFilterMaskStop);
    OnCommandId(ID_FILTER_MASK_PASS, &CQuvoView::OnFilterMaskPass);
    OnCommandId(ID_FILTER_MASK_CLEAR, &CQuvoView::OnFilterMaskClear);
    OnCommandId(ID_FILTER_MASK_EDGE, &CQuvoView::OnFilterMaskEdge);
    OnCommandId(ID_FILTER_MASKED_INVERSE, &CQuvoView::OnFilterMaskedInverse);
    OnCommandId(ID_FILTER_MASK_SAVE, &CQuvoView::OnFilterMaskSave);
    OnCommandId(ID_FILTER_MASK_LOAD, &CQuvoView::OnFilterMaskLoad);
    // The mask commands share one update handler, which greys them out unless this window shows a
    // spectrum. A new mask command has to be added to this list as well.
    for (UINT id : {ID_FILTER_MASK_STOP, ID_FILTER_MASK_PASS, ID_FILTER_MASK_CLEAR, ID_FILTER_MASK_EDGE,
                    ID_FILTER_MASKED_INVERSE, ID_FILTER_MASK_SAVE, ID_FILTER_MASK_LOAD})
        OnUpdateId(id, &CQuvoView::OnUpdateSpectrumCommand);
}

void CQuvoView::OnUpdateImageTool(CCmdUI* pCmdUI) {
    // The same mapping from id to tool as in the command handler; the two must agree or the menu
    // ticks a tool other than the one in use.
    const Selection::Tool tool = pCmdUI->m_nID == ID_IMAGE_TOOL_RECTANGLE ? Selection::Tool::rectangle
                                 : pCmdUI->m_nID == ID_IMAGE_TOOL_ELLIPSE ? Selection::Tool::ellipse
                                                                          : Selection::Tool::line;
    pCmdUI->Enable();
    pCmdUI->SetCheck(Selection::tool() == tool ? 1 : 0);
}

// Gives nothing when the window has no selection object as well as when no rectangle is drawn, so
// callers need no separate test.
std::optional<QRect> CQuvoView::selectedRectangle() const {
    const Selection* s = Selection::of(GetWidget());
    return s ? s->rectangle() : std::nullopt;
}

std::optional<QRect> CQuvoView::selectedEllipse() const {
    const Selection* s = Selection::of(GetWidget());
    if (!s || !s->area() || s->area()->shape != Selection::Tool::ellipse)
        return std::nullopt;
    // The ellipse is described by its bounding rectangle, in image pixels like the rectangle
    // selection.
    return s->area()->rect;
}

std::string CQuvoView::frameCaption() const {
    CFrameWnd* frame = GetParentFrame();
    // A view outside a frame has no window text, so its own title stands in. The caption also
    // serves as a key: spectrumOf finds a transform by it.
    if (!frame)
        return viewtitle;
    char text[500];
    frame->GetWindowText(text, 200);
    return text;
}

void CQuvoView::OnImageSelection() {
    Selection* s = Selection::of(GetWidget());
    const VBfns* image = shownImage();
    if (!s || !image)
        return;
    // The dialog opens on what is already drawn: an area's shape first, then a line, and only with
    // neither of them the current tool.
    const Selection::Tool shape = s->area() ? s->area()->shape : s->line() ? Selection::Tool::line : Selection::tool();
    SelectionDialog dialog(shape, s->area(), s->line(), QSize(imgx, imgy), image->getpixelsize(), GetWidget());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The earlier state must be copied before the setters below run, since changedElsewhere is
    // told what the selection was before the change.
    const Selection::State before = s->state();
    if (dialog.line())
        s->setLine(dialog.line());
    else
        s->setArea(dialog.area());
    s->changedElsewhere(before);
}

// ---- Crop and FFT of a region ------------------------------------------------------------

void CQuvoView::OnImageCrop() {
    const Selection* s = Selection::of(GetWidget());
    if (!s || !s->area()) {
        AfxMessageBox("Crop needs a rectangle or an ellipse: choose Image > Rectangle (R) and drag across the "
                      "image, then choose Image > Crop again.");
        return;
    }
    // An ellipse is cropped to its bounding rectangle, because the result has to be a rectangular
    // image.
    const quvo::Region region = regionOf(s->area()->rect);
    // The region is captured by value, so the crop uses the selection as it was when the command
    // was chosen, even if it is dragged on while the work runs.
    RunDerived(cropSuffix(region).c_str(), [region](const VBfns& v) { return quvo::cropRegion(v, region); }, false);
}

bool CQuvoView::RunFftOfSelection() {
    // Only a rectangle counts here. With an ellipse, a line or nothing selected the answer is
    // false, and the caller is free to transform the whole image.
    const std::optional<QRect> rect = selectedRectangle();
    if (!rect)
        return false;
    // Crop and transform run as one command, so no window opens for the cropped part. Its suffix
    // still comes first in the caption, followed by the FFT's, which shows what was transformed.
    // The true below means the command was taken on, not that its result is ready.
    const quvo::Region region = regionOf(*rect);
    RunDerived((cropSuffix(region) + quvo::operationOfCommand(ID_TOOLS_FFT)->suffix).c_str(),
               [region](const VBfns& v) { return quvo::cropRegion(v, region).fft(); }, false);
    return true;
}

// ---- Measure -----------------------------------------------------------------------------

CQuvoView::Measurement CQuvoView::Measure(const VBfns& image, const MeasureArea& area, std::string caption) {
    // Uses nothing but its arguments, so it can run inside the work of both measure commands
    // without touching a window.
    Measurement m;
    m.caption = std::move(caption);
    // A rectangle goes before an ellipse, and with neither the whole image is measured. For an
    // ellipse the region is its bounding box, while the statistics come from ellipseStats, so the
    // count in a row can be smaller than width times height.
    m.region = area.rectangle ? *area.rectangle : area.ellipse ? *area.ellipse : quvo::wholeImage(image);
    m.stats = area.rectangle ? quvo::regionStats(image, m.region)
              : area.ellipse ? quvo::ellipseStats(image, m.region)
                             : quvo::imageStats(image);
    m.size = image.getpixelsize();
    return m;
}

CQuvoView::MeasureArea CQuvoView::measureArea() const {
    MeasureArea area;
    if (const std::optional<QRect> r = selectedRectangle())
        area.rectangle = regionOf(*r);
    else if (const std::optional<QRect> e = selectedEllipse())
        area.ellipse = regionOf(*e);
    return area;
}

// One Results row of a measurement.
void CQuvoView::AddMeasurement(ResultsWindow& results, const Measurement& m) {
    const quvo::Region& region = m.region;
    const quvo::RegionStats& stats = m.stats;
    // With a pixel size the region's place and extent are also given in the unit.
    QList<QPair<QString, QString>> inUnits;
    const quvo::PixelSize& size = m.size;
    // Sizes given per unit belong to spectra, where a place in plain length units would be
    // meaningless, so such rows get no unit columns.
    if (size.known() && !size.perUnit) {
        const QString unit = QString::fromUtf8(quvo::unitWord(size.unit));
        // Places and extents scale by the pixel's width across and its height down. With pixels
        // 0.5 units wide, x 10 becomes 5 and a width of 40 becomes 20.
        inUnits = {{"x_" + unit, number(region.x * size.width)},
                   {"y_" + unit, number(region.y * size.height)},
                   {"width_" + unit, number(region.width * size.width)},
                   {"height_" + unit, number(region.height * size.height)}};
    }
    // The cells are matched to the table's columns by position, so their order here must follow
    // that of the measurements table.
    results.addRow(ResultsWindow::Table::measurements,
                   {QString::fromStdString(m.caption), QString::number(stats.count), number(stats.mean),
                    number(stats.sd), number(stats.min), number(stats.max), number(stats.sum),
                    QString::number(stats.nonFinite), QString::number(region.x), QString::number(region.y),
                    QString::number(region.width), QString::number(region.height)},
                   inUnits);
}

// The rows go into the table once every one is counted: a stopped command adds none.
void CQuvoView::ShowMeasurements(const std::vector<Measurement>& rows) {
    CQuvoDoc* doc = GetDocument();
    ResultsWindow* results = doc ? resultsOf(doc, topframe, true) : nullptr;
    if (!results)
        return;
    // Taken before the rows are added: in a table of 12 rows the first new one has index 12, which
    // is the row to bring into view.
    const int first = results->table(ResultsWindow::Table::measurements)->rowCount();
    for (const Measurement& m : rows)
        AddMeasurement(*results, m);
    showResults(results, ResultsWindow::Table::measurements, first);
}

void CQuvoView::OnAnalyzeMeasure() {
    // The selection and the caption are read now, as the command starts. The work sees those
    // copies and does not ask the widgets.
    RunOnImage("Measure", [this, area = measureArea(), caption = frameCaption()](const VBfns& image) {
        auto rows = std::make_shared<std::vector<Measurement>>(1, Measure(image, area, caption));
        // Measuring and showing are split: the work only computes, and the returned Apply fills
        // the table. The rows sit behind a shared pointer, so copying the function does not copy
        // them.
        return CommandRunner::Apply([this, rows] { ShowMeasurements(*rows); });
    });
}

void CQuvoView::OnAnalyzeMeasureAllFrames() {
    CQuvoDoc* doc = GetDocument();
    if (!doc || !doc->stack)
        return;
    // Holding a share of the stack keeps its frames alive for the whole run, even if the document
    // lets go of it meanwhile.
    std::shared_ptr<const quvo::ImageStack> stack = doc->stack;
    RunWork("Measure All Frames", [this, stack, area = measureArea()] {
        const std::string name = std::filesystem::path(stack->name()).filename().string();
        auto rows = std::make_shared<std::vector<Measurement>>();
        const workers::ProgressSpan all(0.0, 1.0);
        for (int k = 0; k < stack->frames(); ++k) {
            // A stop leaves the loop by an exception, so the Apply at the end is not returned and
            // the rows gathered so far are dropped. Testing once per frame bounds the wait to one
            // frame's measuring.
            workers::throwIfCancelled();
            // Frames count from 0 in the stack but from 1 in the caption: k = 0 of 20 frames reads
            // "name [1/20]".
            rows->push_back(Measure(*stack->container(k), area,
                                    name + " [" + std::to_string(k + 1) + "/" + std::to_string(stack->frames()) + "]"));
            workers::reportProgress(static_cast<std::size_t>(k + 1), static_cast<std::size_t>(stack->frames()));
        }
        return CommandRunner::Apply([this, rows] { ShowMeasurements(*rows); });
    });
}

// ---- Find Peaks ----------------------------------------------------------------------------

void CQuvoView::OnAnalyzePeaks() {
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    const VBfns& shown = doc->docimg.getmember(getviewhwnd(this));
    // The memory is asked for before any work starts. A negative size is raised to 0 first, since
    // -1 cast to an unsigned 64-bit number would ask for about 1.8e19 elements.
    if (!Admitted(static_cast<std::uint64_t>(std::max(shown.getvbx(), 0)),
                  static_cast<std::uint64_t>(std::max(shown.getvby(), 0)), 1))
        return;
    RunOnImage("Find Peaks", [this](const VBfns& image) {
        auto peaks = std::make_shared<std::vector<quvo::SpectrumPeak>>(quvo::findPeaks(image, 10));
        return CommandRunner::Apply([this, peaks] { ShowPeaks(*peaks); });
    });
}

void CQuvoView::ShowPeaks(const std::vector<quvo::SpectrumPeak>& peaks) {
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    const VBfns& image = doc->docimg.getmember(getviewhwnd(this));
    // The marks go on this window when it is the spectrum, else on the
    // spectrum made from it, if one is open.
    const std::string caption = frameCaption();
    // May be null when no transform of this image is open. The peaks are then still listed, but no
    // marks are drawn and the rows' double click does nothing, as their handle is 0.
    CQuvoView* spectrumView = spectrumOf(doc, this, image);
    const int w = image.getvbx();
    const int h = image.getvby();
    std::vector<SpectrumOverlay::Mark> marks;
    ResultsWindow* results = resultsOf(doc, topframe, true);
    if (!results)
        return;
    const int spectrumHandle = spectrumView ? spectrumView->framehwnd : 0;
    // With a pixel size the period is also in the unit, as in the peaks CSV.
    const quvo::PixelSize spatial = quvo::spatialPixelSize(image);
    // Captures by reference, which is fine because it is called only in the loop below; the action
    // stored with each row must copy what it needs instead.
    auto periodInUnit = [&spatial, &image](const quvo::SpectrumPeak& p) -> QList<QPair<QString, QString>> {
        if (!spatial.known() || spatial.perUnit)
            return {};
        return {{"period_" + QString::fromUtf8(quvo::unitWord(spatial.unit)),
                 number(quvo::peakPeriodInUnit(p, image, spatial))}};
    };
    // The numbers go on from the last run's, on the marks as in the table.
    const int firstRow = results->table(ResultsWindow::Table::peaks)->rowCount();
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const quvo::SpectrumPeak& p = peaks[i];
        // Peaks are given as offsets from the zero frequency, which sits at element (w / 2, h / 2)
        // in integer division. In a spectrum 512 wide, u = 20 lands on column 276 and u = -20 on
        // 236.
        const QPointF at(p.u + w / 2, p.v + h / 2);
        const int n = results->nextPeakNumber();
        marks.push_back({n, at});
        results->addRow(ResultsWindow::Table::peaks,
                        {QString::fromStdString(caption), QString::number(n), number(p.u), number(p.v),
                         number(p.frequency), number(p.period), number(p.direction), number(p.power)},
                        periodInUnit(p),
                        centringOn(doc, spectrumHandle, at));
    }
    // The marks are set even when the list is empty, so that the overlay matches the latest run
    // and not an earlier one.
    if (spectrumView)
        if (SpectrumOverlay* overlay = overlayOf(spectrumView, true))
            overlay->setMarks(std::move(marks));
    if (peaks.empty())
        AfxMessageBox("No peaks found: the power spectrum has no element above all its neighbours away from the "
                      "lowest frequencies.");
    showResults(results, ResultsWindow::Table::peaks, firstRow);
}

// ---- masks --------------------------------------------------------------------------------


void CQuvoView::OnUpdateSpectrumCommand(CCmdUI* pCmdUI) {
    CQuvoDoc* doc = GetDocument();
    // A window without an image gives null here and so leaves the command disabled, just like an
    // image in space.
    const VBfns* image = doc ? doc->docimg.findmember(framehwnd) : nullptr;
    pCmdUI->Enable(image && image->getfreq() == 1);
}

void CQuvoView::AddMaskShape(bool pass) {
    const Selection* s = Selection::of(GetWidget());
    if (!s || !s->area()) {
        AfxMessageBox("A mask needs a rectangle or an ellipse on the spectrum: choose Image > Rectangle (R) or "
                      "Image > Ellipse (E) and drag across the spectrum, then choose the mask command again.");
        return;
    }
    const quvo::MaskShapeKind kind =
        s->area()->shape == Selection::Tool::ellipse ? quvo::MaskShapeKind::ellipse : quvo::MaskShapeKind::rectangle;
    // The selection is in window pixels; windowShape turns it into a mask shape with the help of
    // the image's size, so the stored shape does not depend on the selection afterwards.
    const quvo::MaskShape shape = quvo::windowShape(imgx, imgy, regionOf(s->area()->rect), kind,
                                                    pass ? quvo::MaskAction::pass : quvo::MaskAction::stop);
    // The shape may be captured by reference because editMask calls the change before it returns
    // and does not keep it.
    editMask(pass ? "Mask Pass" : "Mask Stop", [&shape](SpectrumOverlay& overlay) {
        overlay.addShape(shape);
        return true;
    });
}

void CQuvoView::editMask(const char* name, const std::function<bool(SpectrumOverlay&)>& change) {
    SpectrumOverlay* overlay = overlayOf(this, true);
    if (!overlay)
        return;
    // A copy of the state, taken before the change, is what undo goes back to. A change that
    // returns false ends the edit without a history entry or an update, so it must leave the
    // overlay untouched.
    SpectrumOverlay::State before = overlay->state();
    if (!change(*overlay))
        return;
    // The restoring function serves both directions, with the earlier or the later state handed
    // in. It finds the overlay again instead of holding its pointer, and sets the state directly
    // rather than through editMask, so that undoing does not record a new edit.
    history().record<SpectrumOverlay::State>(QString::fromUtf8(name), std::move(before), overlay->state(),
                                             [this](const SpectrumOverlay::State& state) {
                                                 if (SpectrumOverlay* o = overlayOf(this, true)) {
                                                     o->setState(state);
                                                     MaskChanged();
                                                 }
                                             });
    // The state alone changes neither the tint nor the Masked Inverse; this call brings both up to
    // date.
    MaskChanged();
}

void CQuvoView::OnFilterMaskStop() { AddMaskShape(false); }
void CQuvoView::OnFilterMaskPass() { AddMaskShape(true); }

void CQuvoView::OnFilterMaskClear() {
    // Without an overlay there is nothing to clear, so none is created and no empty step enters
    // the history.
    if (!overlayOf(this, false))
        return;
    editMask("Clear Mask", [](SpectrumOverlay& overlay) {
        overlay.clearShapes();
        return true;
    });
}

void CQuvoView::OnFilterMaskEdge() {
    SpectrumOverlay* overlay = overlayOf(this, true);
    if (!overlay)
        return;
    // The dialog's default is first set to this overlay's edge, so it opens with the width in
    // force here and not with one given for another window.
    lastEdge = {overlay->edge()};
    const auto s = SigmaDialog::ask(
        GetWidget(), QObject::tr("Mask Edge"),
        QObject::tr("Blend the mask's edges with a cosine over this width (in pixels); 0 gives hard edges."), kEdgeWidth,
        lastEdge);
    // No value comes back when the dialog is cancelled, and the mask and the history stay as they
    // are.
    if (!s)
        return;
    editMask("Mask Edge", [&s](SpectrumOverlay& o) {
        o.setEdge((*s)[0]);
        return true;
    });
}

void CQuvoView::MaskChanged() {
    SpectrumOverlay* overlay = overlayOf(this, false);
    CQuvoDoc* doc = GetDocument();
    if (!overlay || !doc)
        return;
    CQuvoView* masked = viewOfFrame(doc, overlay->maskedFrame);
    // The inverse's window may have been closed since. Forgetting its handle here means later
    // edits recompute only the tint.
    if (!masked || !doc->docimg.findmember(overlay->maskedFrame))
        overlay->maskedFrame = 0;
    const int target = overlay->maskedFrame;
    // Without the memory for its new image the Masked Inverse keeps the one
    // it shows (the box says why); the tint follows the edit all the same.
    const bool inverse =
        target != 0 &&
        Admitted(static_cast<std::uint64_t>(std::max(imgx, 0)), static_cast<std::uint64_t>(std::max(imgy, 0)), 1);
    // Read off the interface thread: this window's image stays while the
    // update runs (the window stops it before its image goes).
    const VBfns* spectrum = inverse ? &doc->docimg.getmember(framehwnd) : nullptr;
    // The work gets the mask's state and the size by value, so the next edit cannot change them
    // under it. The overlay and document pointers are carried along for the returned function and
    // are not used in the computing part.
    overlay->updates().request([overlay, doc, target, spectrum, state = overlay->state(), w = imgx,
                                h = imgy]() -> std::function<void()> {
        const quvo::SpectrumMask mask = SpectrumOverlay::maskOf(state, w, h);
        // A stop is looked for between the costly steps, here before the tint and again before the
        // inverse transform; leaving by exception means nothing half done is shown.
        workers::throwIfCancelled();
        QImage tint = SpectrumOverlay::tintOf(state, mask);
        std::shared_ptr<VBfns> image;
        if (spectrum) {
            workers::throwIfCancelled();
            image = std::make_shared<VBfns>(maskedInverseOf(*spectrum, mask));
        }
        return [overlay, doc, target, tint = std::move(tint), image] {
            overlay->setTint(tint);
            // Looked up again because the window can close while the inverse is computed. The tint
            // has already been set by then, so it follows the edit in either case.
            CQuvoView* shown = image ? viewOfFrame(doc, target) : nullptr;
            if (!shown || !doc->docimg.findmember(target))
                return;
            // The new image takes the slot's place without a copy (a command
            // reading the old one keeps it).
            doc->docimg.addmember(std::move(*image), target);
            // The image in the slot was exchanged behind the window, so the frame is told to
            // repaint.
            if (CFrameWnd* frame = shown->GetParentFrame())
                frame->Invalidate(TRUE);
        };
    });
}

void CQuvoView::StopMaskUpdates() {
    // The running update reads this window's image through a plain pointer, so it has to be
    // stopped before that image is removed. The overlay is only looked up: creating one at this
    // point would serve nothing.
    if (SpectrumOverlay* overlay = overlayOf(this, false))
        overlay->updates().stop();
}

void CQuvoView::OnFilterMaskedInverse() {
    SpectrumOverlay* overlay = overlayOf(this, true);
    CQuvoDoc* doc = GetDocument();
    if (!overlay || !doc)
        return;
    // The mask as it is now, built on the worker: edits while the inverse is
    // computed come to it after.
    RunDerived(
        ":Masked",
        [state = overlay->state()](const VBfns& spectrum) {
            // The mask is built to the size of the spectrum handed in, not to the view's size, so
            // the two fit element by element.
            return maskedInverseOf(spectrum, SpectrumOverlay::maskOf(state, spectrum.getvbx(), spectrum.getvby()));
        },
        false,
        [this, doc, asked = overlay->state()](int made) {
            SpectrumOverlay* o = overlayOf(this, false);
            if (!o)
                return;
            // This ties the new window to the mask: from here on MaskChanged sends its results
            // there. It must be set before the MaskChanged below, which reads it. An overlay
            // follows one inverse, so running the command again leaves the earlier window as it
            // is.
            o->maskedFrame = made;
            // Remade with the mask saved beside the source when it is copied.
            if (CQuvoView* masked = viewOfFrame(doc, made)) {
                NoteDerived(masked, {}, "mask:");
                masked->maskSource = framehwnd;
            }
            // Edits made while it was computed come to it now.
            const SpectrumOverlay::State now = o->state();
            if (now.shapes.size() != asked.shapes.size() || now.edge != asked.edge || now.base != asked.base)
                MaskChanged();
        });
}

void CQuvoView::OnFilterMaskSave() {
    SpectrumOverlay* overlay = overlayOf(this, true);
    std::string chosen;
    // The overlay is tested first, so no file dialog appears when there is no mask to save.
    if (!overlay || !askMaskFile(false, chosen))
        return;
    // Without a shape or a loaded mask every frequency passes: all white.
    const quvo::SpectrumMask& mask = overlay->mask();
    VBfns picture(quvo::maskPicture(mask.empty() ? quvo::SpectrumMask(imgx, imgy) : mask));
    if (const quvo::FileOutcome saved = quvo::exportImage(picture, quvo::ExportKind::bytesPng, chosen); !saved)
        AfxMessageBox(saved.error.c_str());
}

void CQuvoView::OnFilterMaskLoad() {
    SpectrumOverlay* overlay = overlayOf(this, true);
    std::string chosen;
    if (!overlay || !askMaskFile(true, chosen))
        return;
    const quvo::FileOutcome read = quvo::importImage(chosen);
    if (!read) {
        AfxMessageBox(read.error.c_str());
        return;
    }
    // The mask is applied element by element, so a file of another size is refused before the edit
    // begins; the present mask and the history stay as they were.
    if (read.image->getvbx() != imgx || read.image->getvby() != imgy) {
        const std::string text = "The mask is " + std::to_string(read.image->getvbx()) + " x " +
                                 std::to_string(read.image->getvby()) + " pixels; this spectrum is " +
                                 std::to_string(imgx) + " x " + std::to_string(imgy) + ". A mask must have the "
                                 "spectrum's size.";
        AfxMessageBox(text.c_str());
        return;
    }
    // Loading goes through editMask like the other mask changes, so it can be undone and the
    // Masked Inverse follows it.
    editMask("Load Mask", [&read](SpectrumOverlay& o) {
        o.setBase(quvo::maskFromImage(*read.image, read.white));
        return true;
    });
}

// ---- Lattice and Strain Maps --------------------------------------------------------------

void CQuvoView::WithLattice(std::function<void(const quvo::Lattice&)> then) {
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    const VBfns& image = doc->docimg.getmember(getviewhwnd(this));
    // Asked before the search starts, for one image's worth of memory; negative sizes count as 0,
    // as in Find Peaks.
    if (!Admitted(static_cast<std::uint64_t>(std::max(image.getvbx(), 0)),
                  static_cast<std::uint64_t>(std::max(image.getvby(), 0)), 1))
        return;
    RunOnImage("Find Lattice", [this, then = std::move(then)](const VBfns& source) {
        auto lattice = std::make_shared<quvo::Lattice>(quvo::findLattice(source));
        // The continuation runs in the Apply, back with the windows, and only when a lattice was
        // found. Its reference is valid just for that call, so a continuation that starts further
        // work must copy the lattice.
        return CommandRunner::Apply([this, then, lattice] {
            if (!lattice->found)
                AfxMessageBox((frameCaption() + ": " + quvo::noLatticeText(*lattice)).c_str());
            else
                then(*lattice);
        });
    });
}

void CQuvoView::OnAnalyzeLattice() {
    WithLattice([this](const quvo::Lattice& lattice) { ShowLattice(lattice); });
}

void CQuvoView::ShowLattice(const quvo::Lattice& lattice) {
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    const VBfns& image = doc->docimg.getmember(getviewhwnd(this));
    ResultsWindow* results = resultsOf(doc, topframe, true);
    if (!results)
        return;
    CQuvoView* spectrumView = spectrumOf(doc, this, image);
    const int spectrumHandle = spectrumView ? spectrumView->framehwnd : 0;
    const int w = lattice.width, h = lattice.height;
    // bins() gives g1 as an offset in spectrum elements from the zero frequency. With a size of
    // 512 x 512, an offset of (30, -12) lands on (286, 244), and both rows' double click centres
    // there.
    const quvo::Vector2 g1 = lattice.bins(lattice.g1);
    const QPointF g1At(g1[0] + w / 2, g1[1] + h / 2);
    const quvo::PixelSize spatial = quvo::spatialPixelSize(image);
    const std::string caption = frameCaption();
    const int firstRow = results->table(ResultsWindow::Table::lattice)->rowCount();
    for (const auto& [name, v] : {std::pair{"a", lattice.a}, std::pair{"b", lattice.b}}) {
        QList<QPair<QString, QString>> inUnits;
        // The vector is scaled along each axis before its length is taken, so pixels that are not
        // square come out right: (3, 4) with pixels of 1 x 0.5 has the length hypot(3, 2), about
        // 3.61, not a single factor times 5.
        if (spatial.known() && !spatial.perUnit)
            inUnits = {{"length_" + QString::fromUtf8(quvo::unitWord(spatial.unit)),
                        number(std::hypot(v[0] * spatial.width, v[1] * spatial.height))}};
        // Rows run downwards in the image, so y is negated to count the angle counterclockwise
        // from the right: a vector (0, -5) points up and gives 90 degrees. The angle gamma and the
        // indexed count belong to the whole lattice and repeat in both rows.
        results->addRow(ResultsWindow::Table::lattice,
                        {QString::fromStdString(caption), QString::fromUtf8(name), number(v[0]), number(v[1]),
                         number(std::hypot(v[0], v[1])), number(std::atan2(-v[1], v[0]) * 180.0 / 3.14159265358979323846),
                         number(lattice.gamma), QString::number(lattice.indexed)},
                        inUnits, centringOn(doc, spectrumHandle, g1At));
    }
    // Circles at every lattice point of the spectrum, the cell on the image.
    if (spectrumView)
        if (SpectrumOverlay* overlay = overlayOf(spectrumView, true)) {
            std::vector<QPointF> points;
            for (const quvo::Vector2& p : quvo::latticePoints(lattice))
                points.push_back(QPointF(p[0] + w / 2, p[1] + h / 2));
            // A radius that keeps neighbouring circles apart.
            const double spacing = std::min(std::hypot(g1[0], g1[1]), std::hypot(lattice.bins(lattice.g2)[0],
                                                                                  lattice.bins(lattice.g2)[1]));
            // A sixth of the shorter reciprocal vector, but at least 1.5: lengths of 30 and 24
            // give a radius of 4, while a spacing of 6 would give 1 and is raised to 1.5 to stay
            // visible.
            overlay->setLatticePoints(std::move(points), std::max(1.5, spacing / 6.0));
            // Whether the points show is the spectrum window's own setting, which can differ from
            // this window's.
            overlay->setLatticeShown(spectrumView->latticeShown);
        }
    // The cell is made of vectors in space, so it is drawn only when this window's image is not
    // itself a spectrum. It starts at the image's exact middle, 255.5 for a width of 511, unlike
    // the whole elements used for the lattice points.
    if (image.getfreq() != 1)
        if (SpectrumOverlay* overlay = overlayOf(this, true)) {
            overlay->setCell(QPointF(w / 2.0, h / 2.0), QPointF(lattice.a[0], lattice.a[1]),
                             QPointF(lattice.b[0], lattice.b[1]));
            overlay->setLatticeShown(latticeShown);
        }
    showResults(results, ResultsWindow::Table::lattice, firstRow);
}

void CQuvoView::OnAnalyzeStrain() {
    WithLattice([this](const quvo::Lattice& lattice) {
        quvo::StrainRequest request;
        // The selection is read once the lattice has been found, not when the command was chosen.
        // Only a rectangle sets the reference; with an ellipse it keeps the request's default.
        if (const std::optional<QRect> r = selectedRectangle())
            request.reference = regionOf(*r);
        if (const std::string problem = quvo::strainProblem(lattice, request); !problem.empty()) {
            AfxMessageBox((frameCaption() + ": " + problem).c_str());
            return;
        }
        // Four images are asked for, one for each map.
        if (!Admitted(static_cast<std::uint64_t>(lattice.width), static_cast<std::uint64_t>(lattice.height), 4))
            return;
        // The lattice and the request are captured by value, since both go out of scope before the
        // maps are computed.
        RunOnImage("Strain Maps", [this, lattice, request](const VBfns& image) {
            auto maps = std::make_shared<quvo::StrainMaps>(quvo::strainMaps(image, lattice, request));
            return CommandRunner::Apply(
                [this, maps, spatial = quvo::spatialPixelSize(image)] { ShowStrainMaps(*maps, spatial); });
        });
    });
}

void CQuvoView::ShowStrainMaps(quvo::StrainMaps& maps, const quvo::PixelSize& spatial) {
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    if (!maps.error.empty()) {
        AfxMessageBox((frameCaption() + ": " + maps.error).c_str());
        return;
    }
    // The order must match kStrainMapNames, and the rotation has to stay at index 3, where the
    // readout below switches from percent to degrees.
    Farray* planes[4] = {&maps.exx, &maps.eyy, &maps.exy, &maps.rotation};
    // Each map's range, read before its plane goes to its window.
    const double reaches[4] = {quvo::strainDisplayReach(maps.exx, maps.sigma),
                               quvo::strainDisplayReach(maps.eyy, maps.sigma),
                               quvo::strainDisplayReach(maps.exy, maps.sigma),
                               quvo::strainDisplayReach(maps.rotation, maps.sigma)};
    for (int m = 0; m < 4; ++m) {
        const std::string suffix = std::string(":Strain(") + quvo::kStrainMapNames[m] + ")";
        // The map goes to the command, which runs after this returns.
        auto plane = std::make_shared<Farray>(std::move(*planes[m]));
        const double reach = reaches[m];
        RunDerived(
            suffix.c_str(),
            [plane, m, spatial](const VBfns&) {
                return quvo::strainImage(std::move(*plane), quvo::kStrainMapNames[m], spatial);
            },
            false,
            [doc, m, reach](int handle) {
                // The window is known here only by its handle and may be gone, in which case there
                // is nothing to set up.
                CQuvoView* view = viewOfFrame(doc, handle);
                if (!view)
                    return;
                // Red and blue about 0, over the span the lattice's inside shows.
                view->look.map = quvo::ColourMap::rdbu;
                // A symmetric range puts 0 at the middle of the colours: a reach of 0.02 shows
                // -0.02 to 0.02. A reach of 0 would give an empty span, so the window then keeps
                // its own range.
                if (reach > 0)
                    view->look.range = quvo::DisplayRange{-reach, reach};
                view->colourBar = true;
                view->readoutUnit = m == 3 ? ReadoutUnit::degrees : ReadoutUnit::percent;
                // Called last, so that the window takes up the colours, range, bar and unit
                // together.
                view->lookChanged();
            },
            false);
    }
}

void CQuvoView::OnViewLatticeOverlay() {
    // The setting changes even without an overlay. It is kept in the view, and ShowLattice applies
    // it when a lattice is drawn later.
    latticeShown = !latticeShown;
    if (SpectrumOverlay* overlay = overlayOf(this, false))
        overlay->setLatticeShown(latticeShown);
}
