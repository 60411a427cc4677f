/*
 * Shows one curve in a chart window and exports it as a picture or as CSV. buildChart makes the
 * series, axes and view from content_; the bins bar, present only when the content can be
 * rebinned, replaces content_ and calls buildChart again. Pointer moves go from the chart view to
 * readoutAtPosition, which maps them to chart values, and on to readoutAt, which picks the nearest
 * data point. view_ and series_ are replaced together at each build, as that mapping needs both
 * from the same chart.
 */
#include "plotwindow.h"

#include "analysis.h"
#include "afxwin.h"
#include "cfile.h"

#include <QAreaSeries>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStatusBar>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QToolBar>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// More bins than this say nothing a user could read off a chart.
constexpr int kMaxBins = 65536;

// The chart view tells its window where the pointer is.
class ReadoutChartView : public QChartView {
public:
    ReadoutChartView(QChart* chart, std::function<void(QPointF)> moved)
        : QChartView(chart), moved_(std::move(moved)) {
        // Without tracking, Qt delivers move events only while a button is held. The events of a
        // scroll area arrive through its viewport, so that needs tracking too.
        setMouseTracking(true);
        viewport()->setMouseTracking(true);
        setRenderHint(QPainter::Antialiasing);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        moved_(event->position());
        QChartView::mouseMoveEvent(event);
    }

private:
    std::function<void(QPointF)> moved_;
};

}  // namespace

PlotWindow::PlotWindow(PlotContent content, QWidget* parent) : QMainWindow(parent), content_(std::move(content)) {
    setWindowTitle(content_.title);
    buildChart();
    buildMenu();
    buildBinsBar();
    statusBar()->showMessage(tr("Move the pointer over the plot to read its values"));
    resize(640, 440);
}

// Can run again at any time: setCentralWidget at the end discards the previous central widget, and
// with it the old view and chart.
void PlotWindow::buildChart() {
    auto* chart = new QChart;
    chart->setTitle(content_.title);
    chart->legend()->hide();

    // Only finite values can be drawn, and on a logarithmic axis only positive ones.
    auto drawable = [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
    QVector<QPointF> shown;
    for (const QPointF& p : content_.points)
        if (drawable(p) && (!content_.logY || p.y() > 0))
            shown.push_back(p);
    // Without a positive value the axis stays linear.
    const bool logY = content_.logY && !shown.isEmpty();
    // Also taken when a logarithmic axis was asked for but no value is positive. With y values 0
    // and 0 the first pass keeps nothing, so shown is refilled here with the finite points, zeros
    // included.
    if (!logY) {
        shown.clear();
        std::copy_if(content_.points.begin(), content_.points.end(), std::back_inserter(shown), drawable);
    }

    auto* line = new QLineSeries;
    if (content_.steps) {
        // Each point becomes a horizontal edge of two vertices. With stepWidth 1, the points (3,5)
        // and (4,2) give (2.5,5), (3.5,5), (3.5,2), (4.5,2), so neighbouring steps meet without a
        // gap.
        for (const QPointF& p : shown) {
            line->append(p.x() - content_.stepWidth / 2, p.y());
            line->append(p.x() + content_.stepWidth / 2, p.y());
        }
        auto* area = new QAreaSeries(line);
        area->setBorderColor(QColor(40, 70, 140));
        area->setColor(QColor(90, 130, 210));
        series_ = area;
    } else {
        line->replace(shown);
        series_ = line;
    }
    chart->addSeries(series_);

    auto* x = new QValueAxis;
    x->setTitleText(content_.xTitle);
    x->setLabelFormat(QStringLiteral("%g"));
    if (!shown.isEmpty()) {
        // The range is taken from the first and last points, which relies on x ascending. Steps at
        // 0 to 255 of width 1 give -0.5 to 255.5, so the outer bars are not cut in half. A single
        // point without steps would give an empty range, hence the lo + 1.
        const double half = content_.steps ? content_.stepWidth / 2 : 0.0;
        const double lo = shown.front().x() - half;
        const double hi = shown.back().x() + half;
        x->setRange(lo, hi > lo ? hi : lo + 1);
        if (content_.steps && content_.stepWidth == 1.0) {
            // Half-step margins around the bars, ticks on whole values.
            x->setTickType(QValueAxis::TicksDynamic);
            // Ticks are counted from 0 in steps of 32, not from the range's start at half a step:
            // -0.5 to 255.5 gets 0, 32, 64 and so on up to 224.
            x->setTickAnchor(0);
            x->setTickInterval(32);
        } else {
            x->applyNiceNumbers();
        }
    }
    // The chart must already hold both the series and the axis before attachAxis can join them.
    chart->addAxis(x, Qt::AlignBottom);
    series_->attachAxis(x);

    // The axis spans the finite values: a NaN (a profile through a FITS
    // file's blank pixels) has no place on it.
    double ylo = 0, yhi = 1;
    // The first value replaces the starting 0 and 1 instead of being merged with them; otherwise
    // data from 5 to 9 would get an axis from 0. The starting values remain only when there is
    // nothing to draw.
    bool anyFinite = false;
    for (const QPointF& p : shown) {
        if (!std::isfinite(p.y()))
            continue;
        ylo = anyFinite ? std::min(ylo, p.y()) : p.y();
        yhi = anyFinite ? std::max(yhi, p.y()) : p.y();
        anyFinite = true;
    }
    // Here shown has at least one point and only positive values, so the logarithms are defined.
    // Data from 3 to 250 gets an axis from 1 to 1000. When all values are 100, both bounds would
    // be 100, so one more decade is added and the axis ends at 1000.
    if (logY) {
        auto* y = new QLogValueAxis;
        y->setBase(10);
        y->setLabelFormat(QStringLiteral("%.3g"));
        y->setMinorTickCount(-1);
        // Whole decades around the data.
        y->setRange(std::pow(10.0, std::floor(std::log10(ylo))), std::pow(10.0, std::ceil(std::log10(yhi)) + (ylo == yhi)));
        y->setTitleText(content_.yTitle);
        chart->addAxis(y, Qt::AlignLeft);
        series_->attachAxis(y);
    } else {
        auto* y = new QValueAxis;
        y->setLabelFormat(QStringLiteral("%g"));
        // Bars are measured from zero, so zero must be on the axis even when every count is well
        // above it.
        if (content_.steps)
            ylo = std::min(ylo, 0.0);
        // Five percent of headroom keeps the peak off the frame: 0 to 200 becomes 0 to 210 before
        // rounding to nice numbers. Equal values get a span of 1.
        y->setRange(ylo, yhi > ylo ? yhi + (yhi - ylo) * 0.05 : ylo + 1);
        y->applyNiceNumbers();
        y->setTitleText(content_.yTitle);
        chart->addAxis(y, Qt::AlignLeft);
        series_->attachAxis(y);
    }

    view_ = new ReadoutChartView(chart, [this](QPointF pos) {
        const QString text = readoutAtPosition(pos);
        // An empty text, as when the pointer leaves the plot area, keeps the last readout in the
        // status bar.
        if (!text.isEmpty())
            statusBar()->showMessage(text);
    });
    view_->setObjectName(QStringLiteral("chart"));

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!content_.notes.isEmpty()) {
        auto* notes = new QLabel(content_.notes);
        notes->setObjectName(QStringLiteral("notes"));
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notes->setContentsMargins(8, 4, 8, 0);
        layout->addWidget(notes);
    }
    layout->addWidget(view_, 1);
    setCentralWidget(central);
}

void PlotWindow::buildBinsBar() {
    if (!content_.rebin)
        return;
    QToolBar* bar = addToolBar(tr("Bins"));
    bar->setObjectName(QStringLiteral("binsBar"));
    bar->setMovable(false);
    bar->addWidget(new QLabel(tr(" &Bins: ")));
    auto* bins = new QSpinBox;
    bins->setObjectName(QStringLiteral("bins"));
    bins->setRange(1, kMaxBins);
    // Set before the connection below is made, so that filling in the starting count does not
    // trigger a rebin.
    bins->setValue(std::clamp(content_.bins, 1, kMaxBins));
    // Typing 256 then reports one change when the entry is finished, not a recount for 2, 25 and
    // 256.
    bins->setKeyboardTracking(false);
    bins->setStatusTip(tr("The number of equal bins the values are counted in, from the smallest to the largest"));
    // Fetches back the label added above, which must therefore stay the bar's first item; as its
    // buddy, the spin box gets the focus from the label's mnemonic.
    static_cast<QLabel*>(bar->widgetForAction(bar->actions().front()))->setBuddy(bins);
    bar->addWidget(bins);
    connect(bins, &QSpinBox::valueChanged, this, [this](int count) {
        if (count == content_.bins)
            return;
        PlotContent next = content_.rebin(count);
        // Only the title, the rebin function and the count are carried over. Points, csv, notes
        // and the axis settings are whatever rebin returned, so a later export matches the chart.
        // next is completed before content_ is overwritten, because it still copies from it.
        next.title = content_.title;
        next.rebin = content_.rebin;
        next.bins = count;
        content_ = std::move(next);
        buildChart();
    });
}

void PlotWindow::buildMenu() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* exportAction = file->addAction(tr("&Export..."), this, [this] { exportWithDialog(); });
    exportAction->setObjectName(QStringLiteral("export"));
    exportAction->setStatusTip(tr("Save the plot as a PNG or SVG picture, or its numbers as a CSV table"));
    // With a parent widget it is the parent that closes, so that a frame wrapped round this window
    // does not stay behind empty.
    QAction* close = file->addAction(tr("&Close"), this, [this] {
        if (QWidget* sub = parentWidget())
            sub->close();
        else
            QMainWindow::close();
    });
    close->setStatusTip(tr("Close this plot window"));
}

QString PlotWindow::readoutAt(QPointF value) const {
    const QVector<QPointF>& p = content_.points;
    if (p.isEmpty())
        return {};
    // The binary search needs x ascending and gives the first point at or to the right of the
    // value. It covers all of content_.points, even those a logarithmic axis leaves out, so the
    // index is the one describe expects.
    const auto after = std::lower_bound(p.begin(), p.end(), value.x(),
                                        [](const QPointF& q, double x) { return q.x() < x; });
    auto nearest = after == p.end() ? after - 1 : after;
    // Between x 10 and 20, the value 14 picks 10 (4 is less than 6), while 15 is a tie and picks
    // 20. Values beyond either end take the end point.
    if (after != p.begin() && after != p.end() && value.x() - (after - 1)->x() < after->x() - value.x())
        nearest = after - 1;
    const int i = static_cast<int>(nearest - p.begin());
    if (content_.describe)
        return content_.describe(i);
    return QStringLiteral("%1, %2").arg(p[i].x()).arg(p[i].y());
}

QString PlotWindow::readoutAtPosition(QPointF viewPosition) const {
    QChart* chart = view_->chart();
    // The position goes from view to scene to chart coordinates, the last being those plotArea()
    // is given in.
    const QPointF inChart = chart->mapFromScene(view_->mapToScene(viewPosition.toPoint()));
    if (!chart->plotArea().contains(inChart))
        return {};
    return readoutAt(chart->mapToValue(inChart, series_));
}

bool PlotWindow::exportTo(const QString& path, QString& error) const {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("csv")) {
        std::string why;
        if (quvo::writeTextFile(path.toStdString(), content_.csv, why))
            return true;
        error = QString::fromStdString(why);
        return false;
    }
    // Checked before anything is drawn. The suffix was lowered above, so .PNG works as well.
    if (ext != QLatin1String("png") && ext != QLatin1String("svg")) {
        error = tr("%1: the name must end in .png, .svg or .csv").arg(path);
        return false;
    }
    // Made in memory, then written as every other file is, so that a link
    // stays a link and a pipe or device is refused.
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::WriteOnly);
    // expandedTo takes the larger of each dimension: a view of 640 by 200 is exported as 640 by
    // 240.
    const QSize size = view_->size().expandedTo(QSize(320, 240));
    if (ext == QLatin1String("png")) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            view_->render(&painter, QRectF(QPointF(0, 0), size), view_->rect());
        }
        QImageWriter writer(&file, "png");
        if (!writer.write(image)) {
            error = tr("cannot write %1: %2").arg(path, writer.errorString());
            return false;
        }
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(content_.title);
        svg.setDescription(tr("quvo plot"));
        QPainter painter;
        if (!painter.begin(&svg)) {
            error = tr("cannot write %1").arg(path);
            return false;
        }
        view_->render(&painter, QRectF(QPointF(0, 0), size), view_->rect());
        // The generator completes the SVG document in the buffer when painting ends, so this has
        // to come before bytes is used.
        painter.end();
    }
    const std::string why =
        quvo::writeWholeFile(path.toStdString(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (why.empty())
        return true;
    error = QString::fromStdString(why);
    return false;
}

void PlotWindow::exportWithDialog() {
    const QString png = tr("PNG picture (*.png)"), svg = tr("SVG picture (*.svg)"), csv = tr("CSV data (*.csv)");
    QString filter;
    // The caption names the plot; characters that file names dislike give way.
    QString suggested = content_.title;
    // A run of such characters becomes one dash: "a/b: c" turns into "a-b- c".
    suggested.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]+")), QStringLiteral("-"));
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    CWinApp::FileDialogRequest request;
    request.open = false;
    request.kind = QStringLiteral("plot");
    request.title = tr("Export");
    request.filters = {png, svg, csv};
    request.defaultSuffix = QStringLiteral("png");
    request.fileName = suggested + QStringLiteral(".png");
    request.selectedFilter = &filter;
    std::string chosen;
    if (!app->RunFileDialog(request, chosen))
        return;
    QString path = QString::fromStdString(chosen);
    // A name without an extension takes it from the chosen filter, PNG unless that is SVG or CSV.
    // Another extension is left alone, and exportTo then refuses it with a message.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter == svg ? ".svg" : filter == csv ? ".csv" : ".png";
    QString error;
    if (!exportTo(path, error))
        AfxMessageBox(error.toUtf8().constData());
}
