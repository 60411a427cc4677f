// The Results window of a document: one table of measurements (Analyze >
// Measure), one of spectrum peaks (Analyze > Find Peaks) and one of lattice
// vectors (Analyze > Lattice), each exported as CSV or copied to the
// clipboard. A double click on a peak or a lattice row runs the document's
// handler for it (the spectrum window centres on the peak, or on g1).
#pragma once

#include <QMainWindow>
#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>
#include <string>

class QTabWidget;
class QTableWidget;

class ResultsWindow : public QMainWindow {
    Q_OBJECT

public:
    enum class Table { measurements, peaks, lattice };

    explicit ResultsWindow(QWidget* parent = nullptr);

    // The columns' names as CSV files have them; the table's header shows
    // them so, but for the standard deviation, which says how it is taken.
    static const QStringList& columns(Table table);
    static QString header(const QString& column);
    // Appends a row; cells are written as given (numbers with the decimal point).
    // For peaks and lattice rows, onActivated runs when the row is double-clicked.
    void addRow(Table table, const QStringList& cells, std::function<void()> onActivated = {});
    // The same with cells in a physical unit after the table's own columns,
    // (header, value) each: a header not there yet adds its column.
    void addRow(Table table, const QStringList& cells, const QList<QPair<QString, QString>>& inUnits,
                std::function<void()> onActivated = {});
    // Shows that table in front.
    void showTable(Table table);
    // Brings the rows from firstRow on into view, the first of them at the top.
    void showBlock(Table table, int firstRow);
    // The number the next peak row gets: peaks are numbered on across Find Peaks runs.
    int nextPeakNumber() const;

    QTableWidget* table(Table table) const;
    Table currentTable() const;
    // The table as CSV: the header row, then every row.
    std::string csv(Table table) const;
    // Writes the table in front as CSV through a temporary file; false with the reason in error.
    bool exportTo(const QString& path, QString& error) const;
    // Asks for a file name and exports there; reports a failure in a box.
    void exportWithDialog();
    // The table as the clipboard takes it: tab-separated, the header row
    // first, so that a spreadsheet pastes it into its columns.
    QString tabSeparated(Table table) const;
    // The table in front, tab-separated, onto the clipboard.
    void copyToClipboard() const;
    // Runs the handler of a peak row, as a double click does.
    void activatePeak(int row);
    // The same for a row of the lattice table.
    void activateLatticeRow(int row);

private:
    QTabWidget* tabs_;
    QTableWidget* measurements_;
    QTableWidget* peaks_;
    QTableWidget* lattice_;
    std::vector<std::function<void()>> peakHandlers_;
    std::vector<std::function<void()>> latticeHandlers_;
};
