// The Gaussian filters' sigma dialog and the Analyze commands of the view:
// the radial profile, line profile and histogram open plot windows of the
// document.
#include "quvoview.h"

#include "analysis.h"
#include "busy_note.h"
#include "display_maps.h"
#include "edit_history.h"
#include "mainfrm.h"
#include "operations.h"
#include "plotwindow.h"
#include "quvodoc.h"
#include "resource.h"
#include "selection.h"
#include "sigmadialog.h"

#include <QAbstractScrollArea>
#include <QStatusBar>

#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// The sigmas last given to each filter, the defaults of its next dialog
// (for this run); at first the table's.
std::vector<double>& lastSigmas(const quvo::OperationInfo& op) {
    // Keyed by the address of the table entry, so an entry must stay where it is for the whole
    // run. A std::map keeps its nodes in place when others are added, so the returned reference
    // stays valid.
    static std::map<const quvo::OperationInfo*, std::vector<double>> last;
    auto [it, added] = last.try_emplace(&op);
    // Only the first request for a filter copies the table's defaults; later ones find the vector
    // that RunSigmaFilter last wrote.
    if (added)
        for (const quvo::Argument& arg : op.arguments.list)
            it->second.push_back(arg.defaultValue);
    return it->second;
}

QString number(double v) { return QString::fromStdString(quvo::formatNumber(v)); }

}  // namespace

void CQuvoView::RegisterAnalysisCommands() {
    OnCommandId(ID_ANALYZE_RADIAL, &CQuvoView::OnAnalyzeRadial);
    OnCommandId(ID_ANALYZE_LINE, &CQuvoView::OnAnalyzeLine);
    OnCommandId(ID_ANALYZE_HISTOGRAM, &CQuvoView::OnAnalyzeHistogram);
}

void CQuvoView::AttachLineSelection() {
    auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
    // A second call finds the selection already attached and changes nothing, so the callbacks
    // below are set once for each area.
    if (!area || Selection::of(area))
        return;
    Selection::Mapping mapping;
    // The view's own element <-> screen mapping, so the line fits every scale.
    mapping.toElement = [this](QPointF client) {
        // Inverts clientPosOf from two sample points, the client position of element (0, 0) and
        // the client length of one element. With the origin at -10 and a step of 2, client x 30
        // gives (30 + 10) / 2 = 20. Unlike elementAt, this does not round, so positions within an
        // element are kept.
        const QPointF origin = clientPosOf(QPointF(0, 0));
        const QPointF step = clientPosOf(QPointF(1, 1)) - origin;
        return QPointF((client.x() - origin.x()) / step.x(), (client.y() - origin.y()) / step.y());
    };
    mapping.toClient = [this](QPointF element) { return clientPosOf(element); };
    // Read at each call and not stored, so the selection sees the image size the view has at that
    // moment.
    mapping.extent = [this] { return QSize(imgx, imgy); };
    mapping.pixelSize = [this] {
        const VBfns* image = shownImage();
        return image ? image->getpixelsize() : quvo::PixelSize{};
    };
    auto* selection = new Selection(area, std::move(mapping), nullptr);
    selection->setDragging([this](const QString& text) {
        if (topframe && topframe->statusbar.statusBar())
            topframe->statusbar.statusBar()->showMessage(text);
        // A Live FFT follows the rectangle while it is dragged.
        FollowSelection();
    });
    // The callback receives the state before the edit, while selection->state() already holds the
    // one after it. Undo and Redo both go through restore with the state they need.
    selection->setEdited([this, selection](const Selection::State& before) {
        history().record<Selection::State>(QObject::tr("Selection"), before, selection->state(),
                                           [selection](const Selection::State& s) { selection->restore(s); });
    });
    // Copies the line into the view's own fields, which OnAnalyzeLine reads. When the line goes,
    // only hasLine is cleared and the old coordinates remain, so hasLine has to be tested before
    // they are used.
    selection->setChanged([this, selection] {
        FollowSelection();
        const std::optional<QLineF> line = selection->line();
        hasLine = line.has_value();
        if (line) {
            lineX0 = line->x1();
            lineY0 = line->y1();
            lineX1 = line->x2();
            lineY1 = line->y2();
        }
    });
}

// ---- filters ------------------------------------------------------------------------

void CQuvoView::RunSigmaFilter(const quvo::OperationInfo& op) {
    // Dereferenced without a test: the caller must pass an operation whose table entry has a
    // dialog.
    const quvo::SigmaDialogSpec& dialog = *op.dialog;
    std::vector<double>& last = lastSigmas(op);
    // With a pixel size a sigma may be given as a length.
    double pixelMetres = 0.0;
    // pixelMetres stays 0 without an image, without a known pixel size, or when the size is per
    // unit. Otherwise it is the pixel's width in metres: a width of 0.5 in a unit of 1e-9 m gives
    // 5e-10.
    if (const VBfns* image = shownImage()) {
        const quvo::PixelSize spatial = quvo::spatialPixelSize(*image);
        if (spatial.known() && !spatial.perUnit)
            pixelMetres = spatial.width * quvo::unitMetres(spatial.unit);
    }
    const auto s = SigmaDialog::ask(GetWidget(), QObject::tr(dialog.title), QObject::tr(dialog.explanation),
                                    op.arguments.list, last, op.arguments.orderRefusal, pixelMetres);
    if (!s)
        return;
    // Written through the reference into the map, and only after the dialog was accepted, so a
    // cancelled one leaves the remembered sigmas alone.
    last = *s;
    // The computation may still run after this method has returned, so the lambda takes its own
    // copy of the sigmas. It holds op by reference, which relies on the table entry outliving the
    // job.
    const std::vector<double> sigmas = *s;
    RunDerived(quvo::sigmaSuffix(op, sigmas).c_str(), [&op, sigmas](const VBfns& v) { return op.function(v, sigmas); },
               false);
}

// ---- plots --------------------------------------------------------------------------

PlotWindow* CQuvoView::OpenPlot(const char* suffix, PlotContent content) {
    CQuvoDoc* doc = GetDocument();
    CFrameWnd* source = GetParentFrame();
    CMainFrame* main = topframe ? topframe : dynamic_cast<CMainFrame*>(GetTopLevelFrame());
    if (!doc || !source || !main || !main->mdiArea())
        return nullptr;
    // The caption is limited to 200 bytes, which leaves room for the suffix. strncat's count
    // excludes the terminator, hence the -1: after a caption of 199 bytes, 500 - 199 - 1 = 300
    // bytes may follow.
    char text[500];
    source->GetWindowText(text, 200);
    std::strncat(text, suffix, sizeof text - std::strlen(text) - 1);
    content.title = QString::fromUtf8(text);

    auto* plot = new PlotWindow(std::move(content));
    QMdiSubWindow* sub = main->mdiArea()->addSubWindow(plot);
    // Closing the window deletes it together with the plot inside, so the returned pointer is good
    // only while the window is open.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(QString::fromUtf8(text));
    sub->setObjectName(QStringLiteral("plot"));
    doc->AddPlotWindow(sub);
    sub->resize(640, 460);
    AfxFitIntoMDIArea(sub, main->MDIClientSize());
    sub->show();
    return plot;
}

void CQuvoView::OnAnalyzeRadial() {
    RunOnImage("Radial Profile", [this](const VBfns& image) -> CommandRunner::Apply {
        // Held by a shared_ptr because a std::function must be copyable; copies of the callback
        // then share one profile. The pixel size is copied out here as well, so the callback needs
        // no reference to the image.
        auto profile = std::make_shared<quvo::RadialProfile>(quvo::radialProfile(image));
        return [this, profile, spatial = quvo::spatialPixelSize(image)] { ShowRadialProfile(*profile, spatial); };
    });
}

void CQuvoView::ShowRadialProfile(const quvo::RadialProfile& profile, const quvo::PixelSize& spatial) {
    // With a pixel size the axis is in cycles per unit (along x, as the CSV has it).
    const bool units = spatial.known() && !spatial.perUnit;
    const QString unit = units ? QString::fromUtf8(quvo::unitLabel(spatial.unit)) : QString();
    // Cycles per pixel divided by the width of a pixel: 0.25 cycles per pixel at 0.5 nm per pixel
    // is 0.5 cycles per nm.
    const double perPixel = units ? 1.0 / spatial.width : 1.0;
    PlotContent content;
    content.xTitle = units ? QObject::tr("spatial frequency (cycles per %1)").arg(unit)
                           : QObject::tr("spatial frequency (cycles per pixel)");
    content.yTitle = QObject::tr("mean power |F|\u00b2");
    content.logY = true;
    // One point for each bin in order, so the index that describe receives is also the bin's index
    // in the profile.
    for (std::size_t k = 0; k < profile.power.size(); ++k)
        content.points.push_back(QPointF(profile.frequency(k) * perPixel, profile.power[k]));
    // Everything is captured by value, since the plot calls this long after the profile passed in
    // here may be gone.
    content.describe = [profile, units, unit, perPixel](int i) {
        const auto k = static_cast<std::size_t>(i);
        const QString inUnit =
            units ? QObject::tr(" (%1 cycles per %2)").arg(number(profile.frequency(k) * perPixel), unit) : QString();
        return QObject::tr("bin %1: frequency %2 cycles per pixel%3, mean power %4 over %5 elements")
            .arg(i)
            .arg(number(profile.frequency(k)), inUnit, number(profile.power[k]))
            .arg(profile.count[k]);
    };
    content.csv = quvo::radialCsv(profile, spatial);
    OpenPlot(":Radial", std::move(content));
}

void CQuvoView::OnAnalyzeLine() {
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    if (!hasLine) {
        AfxMessageBox("Line Profile needs a line: with the Line tool (Image > Line, key L) drag with the left mouse "
                      "button across the image to draw one, then choose Analyze > Line Profile again.");
        return;
    }
    // The end points are copied when the command starts, so a line redrawn during the computation
    // does not alter this profile.
    RunOnImage("Line Profile", [this, x0 = lineX0, y0 = lineY0, x1 = lineX1, y1 = lineY1](const VBfns& image)
                                   -> CommandRunner::Apply {
        auto profile = std::make_shared<quvo::LineProfile>(quvo::lineProfile(image, x0, y0, x1, y1));
        return [this, profile, size = image.getpixelsize()] { ShowLineProfile(*profile, size); };
    });
}

void CQuvoView::ShowLineProfile(const quvo::LineProfile& profile, const quvo::PixelSize& size) {
    // Has to come before the distances, which read profile.front().
    if (profile.empty()) {
        AfxMessageBox("The line reaches outside this image; draw it again.");
        return;
    }
    // With a pixel size the distance is in the unit (on a spectrum in cycles per unit).
    const bool units = size.known();
    const QString unit = !units ? QStringLiteral("pixels")
                         : size.perUnit ? QObject::tr("cycles per %1").arg(QString::fromUtf8(quvo::unitLabel(size.unit)))
                                        : QString::fromUtf8(quvo::unitLabel(size.unit));
    // Each axis is scaled by its own pixel size before the length is taken, so pixels that are not
    // square measure correctly: 3 elements across and 4 down at 2 x 1 give hypot(6, 4), about 7.2,
    // not 5. It refers to the profile passed in, so it serves only within this call; describe
    // keeps the finished distances instead.
    auto distance = [&profile, size, units](const quvo::ProfilePoint& p) {
        return units ? std::hypot((p.x - profile.front().x) * size.width, (p.y - profile.front().y) * size.height)
                     : p.distance;
    };
    PlotContent content;
    content.xTitle = QObject::tr("distance along the line (%1)").arg(unit);
    content.yTitle = QObject::tr("value (real plane)");
    std::vector<double> distances;
    for (const quvo::ProfilePoint& p : profile) {
        distances.push_back(distance(p));
        content.points.push_back(QPointF(distances.back(), p.value));
    }
    content.describe = [profile, distances, unit](int i) {
        const quvo::ProfilePoint& p = profile[static_cast<std::size_t>(i)];
        return QObject::tr("distance %1 %2 at x=%3, y=%4: value %5")
            .arg(number(distances[static_cast<std::size_t>(i)]), unit, number(p.x), number(p.y), number(p.value));
    };
    content.csv = quvo::lineCsv(profile, size);
    OpenPlot(":Line", std::move(content));
}

namespace {

// Whether every value is a whole number from 0 to 255, as an 8-bit image's are.
bool byteValued(const Farray& values) {
    const float* v = values.data();
    // The sides are widened before they are multiplied, so a large plane does not overflow an int.
    // A plane without data or with a side of 0 or less has no elements and counts as byte valued.
    const std::size_t n = v ? static_cast<std::size_t>(std::max(values.xdim(), 0)) *
                                  static_cast<std::size_t>(std::max(values.ydim(), 0))
                            : 0;
    // The test is written as a negation so that NaN, which fails every comparison, is refused too.
    // 255 passes, 254.5 and 256 do not. The values decide, not the source's depth: a 16-bit image
    // holding only whole numbers up to 255 passes.
    for (std::size_t i = 0; i < n; ++i)
        if (!(v[i] >= 0.0f && v[i] <= 255.0f && v[i] == std::floor(v[i])))
            return false;
    return true;
}

constexpr int kDefaultValueBins = 256;

// The real values counted in equal bins from the smallest to the largest;
// the statistics line is that of the byte histogram's.
PlotContent valueHistogramContent(const Farray& values, int bins, const QString& notes) {
    // h.edges holds one more entry than h.counts, as bin i runs from edges[i] to edges[i + 1]. The
    // bins are equally wide, so the first gives the step width; without counts there is no edge to
    // read and no point is added.
    const quvo::ValueHistogram h = quvo::valueHistogram(values, bins);
    PlotContent content;
    content.xTitle = QObject::tr("value");
    content.yTitle = QObject::tr("pixels");
    content.steps = true;
    content.bins = bins;
    if (!h.counts.empty())
        content.stepWidth = h.edges[1] - h.edges[0];
    // Each point lies at the middle of its bin: with edges 0 and 250 it is drawn at 125.
    for (std::size_t i = 0; i < h.counts.size(); ++i)
        content.points.push_back(QPointF((h.edges[i] + h.edges[i + 1]) / 2, static_cast<double>(h.counts[i])));
    content.describe = [h](int i) {
        const std::size_t b = static_cast<std::size_t>(i);
        return QObject::tr("values %1 to %2: %3 pixels").arg(number(h.edges[b]), number(h.edges[b + 1])).arg(h.counts[b]);
    };
    content.notes = notes;
    content.csv = quvo::valueHistogramCsv(h);
    return content;
}

}  // namespace

void CQuvoView::OnAnalyzeHistogram() {
    RunOnImage("Histogram", [this](const VBfns& image) -> CommandRunner::Apply {
        const quvo::Histogram h = quvo::histogram(image);
        QString notes = QObject::tr("Real plane: smallest %1, largest %2, mean %3, standard deviation (population, "
                                    "over n) %4")
                            .arg(number(h.min), number(h.max), number(h.mean), number(h.stddev));
        if (h.nonFinite > 0)
            notes += QObject::tr(" (of its finite values; %1 are infinite or not a number)").arg(h.nonFinite);
        auto content = std::make_shared<PlotContent>();
        // Chooses between the two histograms: whole values from 0 to 255 are counted by grey level
        // from the byte plane, anything else in bins over its own range.
        const bool values = !byteValued(image.realplane());
        if (values) {
            // A 16-bit or float image is counted in its own values, not its byte picture.
            *content = valueHistogramContent(image.realplane(), kDefaultValueBins, notes);
        } else {
            content->xTitle = QObject::tr("grey value (byte plane)");
            content->yTitle = QObject::tr("pixels");
            content->steps = true;
            // All 256 levels get a point, empty ones too, so a point's index is its grey value and
            // describe can use it directly.
            for (int v = 0; v < 256; ++v)
                content->points.push_back(QPointF(v, static_cast<double>(h.counts[static_cast<std::size_t>(v)])));
            content->describe = [h](int i) {
                return QObject::tr("grey value %1: %2 pixels").arg(i).arg(h.counts[static_cast<std::size_t>(i)]);
            };
            content->notes = notes;
            content->csv = quvo::histogramCsv(h);
        }
        // Runs on the interface thread, where the document and the window handle are looked up. It
        // moves the content out of the shared pointer at the end, so it can deliver its result
        // only once.
        return [this, content, values, notes] {
            if (values)
                // The plot closes with its document, so the image is there to
                // count again while the window is; one that went meanwhile
                // counts nothing.
                content->rebin = [doc = GetDocument(), handle = getviewhwnd(this), notes](int bins) {
                    // Looked up by handle at every new bin count instead of keeping a pointer, so
                    // the bins are counted from the image the window holds at that moment. The
                    // lambda does not hold the view itself.
                    const VBfns* now = doc->docimg.findmember(handle);
                    return valueHistogramContent(now ? now->realplane() : Farray::empty(), bins, notes);
                };
            OpenPlot(":Histogram", std::move(*content));
        };
    });
}
