// The Filter and Analyze commands of the view: the Hann window and the
// Gaussian filters open derived images like the other commands; the radial
// profile, line profile and histogram open plot windows of the document.
#include "quvoview.h"

#include "analysis.h"
#include "busy_note.h"
#include "mainfrm.h"
#include "plotwindow.h"
#include "quvodoc.h"
#include "resource.h"
#include "selection.h"
#include "sigmadialog.h"

#include <QAbstractScrollArea>
#include <QStatusBar>

#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstring>

namespace {

// The sigmas last given, the defaults of the next dialog (for this run).
std::vector<double> lastGauss{2.0};
std::vector<double> lastHighpass{4.0};
std::vector<double> lastBandpass{1.5, 6.0};

QString number(double v) { return QString::fromStdString(quvo::formatNumber(v)); }

std::string suffixWith(const char* name, const std::vector<double>& sigmas) {
    std::string s = std::string(":") + name + "(";
    for (std::size_t i = 0; i < sigmas.size(); ++i)
        s += (i ? "," : "") + quvo::formatNumber(sigmas[i]);
    return s + ")";
}

}  // namespace

void CQuvoView::RegisterAnalysisCommands() {
    OnCommandId(ID_FILTER_HANN, &CQuvoView::OnFilterHann);
    OnCommandId(ID_FILTER_GAUSS, &CQuvoView::OnFilterGauss);
    OnCommandId(ID_FILTER_HIGHPASS, &CQuvoView::OnFilterHighpass);
    OnCommandId(ID_FILTER_BANDPASS, &CQuvoView::OnFilterBandpass);
    OnCommandId(ID_ANALYZE_RADIAL, &CQuvoView::OnAnalyzeRadial);
    OnCommandId(ID_ANALYZE_LINE, &CQuvoView::OnAnalyzeLine);
    OnCommandId(ID_ANALYZE_HISTOGRAM, &CQuvoView::OnAnalyzeHistogram);
}

void CQuvoView::AttachLineSelection() {
    auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
    if (!area || Selection::of(area))
        return;
    Selection::Mapping mapping;
    // The view's own element <-> screen mapping, so the line fits every scale.
    mapping.toElement = [this](QPointF client) {
        const QPointF origin = clientPosOf(QPointF(0, 0));
        const QPointF step = clientPosOf(QPointF(1, 1)) - origin;
        return QPointF((client.x() - origin.x()) / step.x(), (client.y() - origin.y()) / step.y());
    };
    mapping.toClient = [this](QPointF element) { return clientPosOf(element); };
    mapping.extent = [this] { return QSize(imgx, imgy); };
    auto* selection = new Selection(area, std::move(mapping), nullptr);
    selection->setDragging([this](const QString& text) {
        if (topframe && topframe->statusbar.statusBar())
            topframe->statusbar.statusBar()->showMessage(text);
    });
    selection->setChanged([this, selection] {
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

void CQuvoView::OnFilterHann() {
    RunDerived(":Hann", [](const VBfns& s) { return quvo::hannWindow(s); }, false);
}

void CQuvoView::RunSigmaFilter(const SigmaFilter& filter) {
    QStringList labels;
    for (const char* label : filter.labels)
        if (label)
            labels << QObject::tr(label);
    const auto s = SigmaDialog::ask(GetWidget(), QObject::tr(filter.title), QObject::tr(filter.explanation), labels,
                                    *filter.last);
    if (!s)
        return;
    *filter.last = *s;
    const std::vector<double> sigmas = *s;
    const auto operation = filter.operation;
    RunDerived(suffixWith(filter.name, sigmas).c_str(),
               [operation, sigmas](const VBfns& v) { return operation(v, sigmas); }, false);
}

void CQuvoView::OnFilterGauss() {
    RunSigmaFilter({"Gaussian Smooth",
                    "Smooth the image with a Gaussian of this width (sigma, in pixels). The mean stays as it was.",
                    {"Sigma:", nullptr}, &lastGauss, "Gauss",
                    [](const VBfns& v, const std::vector<double>& s) { return quvo::gaussSmooth(v, s[0]); }});
}

void CQuvoView::OnFilterHighpass() {
    RunSigmaFilter({"High-pass",
                    "Keep what a Gaussian smoothing of this sigma (in pixels) takes away: the image minus its "
                    "smoothed self.",
                    {"Sigma:", nullptr}, &lastHighpass, "Highpass",
                    [](const VBfns& v, const std::vector<double>& s) { return quvo::highPass(v, s[0]); }});
}

void CQuvoView::OnFilterBandpass() {
    RunSigmaFilter({"Band-pass",
                    "Keep structures between about the two sigmas across (in pixels): the smoothing by the first "
                    "minus that by the second.",
                    {"Small sigma:", "Large sigma:"}, &lastBandpass, "Bandpass",
                    [](const VBfns& v, const std::vector<double>& s) { return quvo::bandPass(v, s[0], s[1]); }});
}

// ---- plots --------------------------------------------------------------------------

PlotWindow* CQuvoView::OpenPlot(const char* suffix, PlotContent content) {
    CQuvoDoc* doc = GetDocument();
    CFrameWnd* source = GetParentFrame();
    CMainFrame* main = topframe ? topframe : dynamic_cast<CMainFrame*>(GetTopLevelFrame());
    if (!doc || !source || !main || !main->mdiArea())
        return nullptr;
    char text[500];
    source->GetWindowText(text, 200);
    std::strncat(text, suffix, sizeof text - std::strlen(text) - 1);
    content.title = QString::fromUtf8(text);

    auto* plot = new PlotWindow(std::move(content));
    QMdiSubWindow* sub = main->mdiArea()->addSubWindow(plot);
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
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    quvo::RadialProfile profile;
    {
        const BusyNote busy("Computing the radial profile...");
        profile = quvo::radialProfile(doc->docimg.getmember(getviewhwnd(this)));
    }
    PlotContent content;
    content.xTitle = QObject::tr("spatial frequency (cycles per pixel)");
    content.yTitle = QObject::tr("mean power |F|\u00b2");
    content.logY = true;
    for (std::size_t k = 0; k < profile.power.size(); ++k)
        content.points.push_back(QPointF(profile.frequency(k), profile.power[k]));
    content.describe = [profile](int i) {
        const auto k = static_cast<std::size_t>(i);
        return QObject::tr("bin %1: frequency %2 cycles per pixel, mean power %3 over %4 elements")
            .arg(i)
            .arg(number(profile.frequency(k)), number(profile.power[k]))
            .arg(profile.count[k]);
    };
    content.csv = quvo::radialCsv(profile);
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
    const quvo::LineProfile profile =
        quvo::lineProfile(doc->docimg.getmember(getviewhwnd(this)), lineX0, lineY0, lineX1, lineY1);
    if (profile.empty()) {
        AfxMessageBox("The line reaches outside this image; draw it again.");
        return;
    }
    PlotContent content;
    content.xTitle = QObject::tr("distance along the line (pixels)");
    content.yTitle = QObject::tr("value (real plane)");
    for (const quvo::ProfilePoint& p : profile)
        content.points.push_back(QPointF(p.distance, p.value));
    content.describe = [profile](int i) {
        const quvo::ProfilePoint& p = profile[static_cast<std::size_t>(i)];
        return QObject::tr("distance %1 pixels at x=%2, y=%3: value %4")
            .arg(number(p.distance), number(p.x), number(p.y), number(p.value));
    };
    content.csv = quvo::lineCsv(profile);
    OpenPlot(":Line", std::move(content));
}

void CQuvoView::OnAnalyzeHistogram() {
    CQuvoDoc* doc = GetDocument();
    if (!doc)
        return;
    const quvo::Histogram h = quvo::histogram(doc->docimg.getmember(getviewhwnd(this)));
    PlotContent content;
    content.xTitle = QObject::tr("grey value (byte plane)");
    content.yTitle = QObject::tr("pixels");
    content.steps = true;
    for (int v = 0; v < 256; ++v)
        content.points.push_back(QPointF(v, static_cast<double>(h.counts[static_cast<std::size_t>(v)])));
    content.describe = [h](int i) {
        return QObject::tr("grey value %1: %2 pixels").arg(i).arg(h.counts[static_cast<std::size_t>(i)]);
    };
    content.notes = QObject::tr("Real plane: smallest %1, largest %2, mean %3, standard deviation %4")
                     .arg(number(h.min), number(h.max), number(h.mean), number(h.stddev));
    if (h.nonFinite > 0)
        content.notes += QObject::tr(" (of its finite values; %1 are infinite or not a number)").arg(h.nonFinite);
    content.csv = quvo::histogramCsv(h);
    OpenPlot(":Histogram", std::move(content));
}
