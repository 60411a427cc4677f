// A plot window of the analysis commands: a chart of one curve (radial power
// profile, line profile or histogram) with labelled axes, the value under the
// pointer in its status bar and File > Export... of the plot (PNG, SVG) and of
// its data (CSV).
#pragma once

#include <QMainWindow>
#include <QPointF>
#include <QString>
#include <QVector>

#include <functional>
#include <string>

class QAbstractSeries;
class QChartView;

struct PlotContent {
    QString title;          // the chart's heading
    QString xTitle;         // axis titles with their units
    QString yTitle;
    // The status-bar text for data point i.
    std::function<QString(int i)> describe;
    bool logY = false;      // logarithmic value axis (points at or below 0 are left out)
    bool steps = false;     // a filled step curve, one step per x (the histogram)
    double stepWidth = 1.0; // the width of a step, centred on its x
    // A histogram that can be counted again: the window offers its bin count
    // (a spin box named "bins") and shows what rebin makes for a new count.
    int bins = 0;
    std::function<PlotContent(int bins)> rebin;
    QVector<QPointF> points;  // x ascending
    std::string csv;        // what Export writes as data
    QString notes;          // shown above the chart when not empty (statistics)
};

class PlotWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit PlotWindow(PlotContent content, QWidget* parent = nullptr);

    const PlotContent& content() const { return content_; }
    QChartView* chartView() const { return view_; }

    // Writes the plot as PNG or SVG, or the data as CSV, by the extension of
    // path (.png, .svg, .csv); through a temporary file, so that a failure
    // leaves an existing file as it was. False with the reason in error.
    bool exportTo(const QString& path, QString& error) const;
    // Asks for a file name and exports there; reports a failure in a box.
    void exportWithDialog();

    // The readout for a point of the chart in its own (value) coordinates: the
    // data point nearest in x. Empty when there are no points.
    QString readoutAt(QPointF value) const;
    // The readout for a position in the chart view, as the pointer gives it.
    QString readoutAtPosition(QPointF viewPosition) const;

private:
    void buildChart();
    void buildMenu();
    void buildBinsBar();

    PlotContent content_;
    QChartView* view_ = nullptr;
    QAbstractSeries* series_ = nullptr;
};
