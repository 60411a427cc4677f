/*
 * Builds a tabbed window of three result tables, fills them row by row and hands the front one out
 * as CSV or as tab-separated text. The fixed column lists set each table's first columns; cells in
 * a physical unit get further columns to their right, added as new headers turn up. Peak and
 * lattice rows each have a handler kept in a vector parallel to the rows, so a row's index also
 * finds its handler. Export, copy and the file name start from currentTable(), which compares the
 * front tab's widget with the table pointers.
 */
#include "results_window.h"

#include "afxwin.h"
#include "analysis.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenuBar>
#include <QTabWidget>
#include <QTableWidget>

ResultsWindow::ResultsWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("results"));
    tabs_ = new QTabWidget(this);
    auto makeTable = [this](Table which, const QString& name) {
        auto* t = new QTableWidget(0, static_cast<int>(columns(which).size()), tabs_);
        t->setObjectName(name);
        QStringList headers;
        // The table starts with as many columns as columns() lists. addRow and csv use that length
        // later as the place where the unit columns begin.
        for (const QString& c : columns(which))
            headers << header(c);
        t->setHorizontalHeaderLabels(headers);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Numbers stay on one line; a long label loses its middle (its tooltip has it whole).
        t->setWordWrap(false);
        t->setTextElideMode(Qt::ElideMiddle);
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->verticalHeader()->setVisible(false);
        return t;
    };
    measurements_ = makeTable(Table::measurements, QStringLiteral("measurements"));
    peaks_ = makeTable(Table::peaks, QStringLiteral("peaks"));
    tabs_->addTab(measurements_, tr("Measurements"));
    lattice_ = makeTable(Table::lattice, QStringLiteral("lattice"));
    tabs_->addTab(peaks_, tr("Peaks"));
    tabs_->addTab(lattice_, tr("Lattice"));
    setCentralWidget(tabs_);
    // The measurements table gets no such connection: addRow keeps no handlers for its rows.
    connect(peaks_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { activatePeak(row); });
    connect(lattice_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { activateLatticeRow(row); });

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* exportAction = file->addAction(tr("&Export..."), this, [this] { exportWithDialog(); });
    exportAction->setObjectName(QStringLiteral("export"));
    exportAction->setStatusTip(tr("Write the table in front as CSV"));
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    QAction* copy = edit->addAction(tr("&Copy"), this, [this] { copyToClipboard(); });
    copy->setObjectName(QStringLiteral("copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    copy->setStatusTip(tr("Copy the table in front to the clipboard, tab-separated with its header row"));
}

// These names go into the CSV header as they are, and their order is the order in which addRow
// expects its cells. The lists are static, so the returned reference stays valid between calls.
const QStringList& ResultsWindow::columns(Table table) {
    static const QStringList measurements{"label", "count", "mean", "sd",    "min",   "max",
                                          "sum",   "non_finite", "x", "y", "width", "height"};
    static const QStringList peaks{"label", "peak", "u", "v", "frequency", "period", "direction", "power"};
    static const QStringList lattice{"label", "vector", "x", "y", "length", "direction", "angle", "spots"};
    return table == Table::peaks ? peaks : table == Table::lattice ? lattice : measurements;
}

// Only the shown header changes. csv() takes its names from columns() and still writes "sd", while
// tabSeparated() reads the table's header and gives "sd (n - 1)".
QString ResultsWindow::header(const QString& column) {
    // Measure's sd is the sample standard deviation.
    return column == QStringLiteral("sd") ? QStringLiteral("sd (n - 1)") : column;
}

QTableWidget* ResultsWindow::table(Table table) const {
    return table == Table::peaks ? peaks_ : table == Table::lattice ? lattice_ : measurements_;
}

// Compares widgets rather than tab indexes, so reordering the tabs does not break it. Whatever is
// neither peaks nor lattice counts as measurements.
ResultsWindow::Table ResultsWindow::currentTable() const {
    return tabs_->currentWidget() == peaks_     ? Table::peaks
           : tabs_->currentWidget() == lattice_ ? Table::lattice
                                                : Table::measurements;
}

void ResultsWindow::showTable(Table which) { tabs_->setCurrentWidget(table(which)); }

// Surplus cells are dropped and missing ones stay without an item, which csv() and tabSeparated()
// read as empty text. Column 0 is the label: left-aligned, with the full text as its tooltip
// because the view may elide it.
void ResultsWindow::addRow(Table which, const QStringList& cells, std::function<void()> onActivated) {
    QTableWidget* t = table(which);
    const int row = t->rowCount();
    t->insertRow(row);
    for (int c = 0; c < cells.size() && c < t->columnCount(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (c > 0)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        else
            item->setToolTip(cells[c]);
        t->setItem(row, c, item);
    }
    // A handler is stored even when it is empty. Skipping one would shift the later handlers
    // against their rows, and a double click would run the wrong one. For measurements the
    // argument is dropped.
    if (which == Table::peaks)
        peakHandlers_.push_back(std::move(onActivated));
    else if (which == Table::lattice)
        latticeHandlers_.push_back(std::move(onActivated));
}

// Comes from the row count: with 3 peak rows it gives 4. It moves on only when a row is added, so
// ask again after each addRow.
int ResultsWindow::nextPeakNumber() const { return peaks_->rowCount() + 1; }

void ResultsWindow::showBlock(Table which, int firstRow) {
    QTableWidget* t = table(which);
    // The numbers' columns as wide as they need; the label column keeps the
    // width it had once it is wide enough for most captions.
    for (int c = 1; c < t->columnCount(); ++c)
        t->resizeColumnToContents(c);
    if (t->columnWidth(0) < 180)
        t->setColumnWidth(0, 180);
    // A firstRow outside the table, such as the row count when nothing was added, leaves the
    // scroll position and the current cell alone; the widths are still adjusted.
    if (firstRow >= 0 && firstRow < t->rowCount()) {
        t->scrollToItem(t->item(firstRow, 0), QAbstractItemView::PositionAtTop);
        t->setCurrentCell(firstRow, 0);
    }
}

void ResultsWindow::addRow(Table which, const QStringList& cells, const QList<QPair<QString, QString>>& inUnits,
                           std::function<void()> onActivated) {
    addRow(which, cells, std::move(onActivated));
    QTableWidget* t = table(which);
    // The other overload has just appended the row, so it is the last one.
    const int row = t->rowCount() - 1;
    for (const auto& [header, value] : inUnits) {
        // The search starts behind the table's own columns, so a unit header never lands in one of
        // those, even under the same name. In the peaks table, with 8 columns of its own, the
        // first unit header opens column 8 and a second one column 9; a later row with the first
        // header finds column 8 again.
        int column = static_cast<int>(columns(which).size());
        while (column < t->columnCount() && t->horizontalHeaderItem(column)->text() != header)
            ++column;
        if (column == t->columnCount()) {
            // A unit not seen before in this table: a column of its own, blank in the rows before.
            t->insertColumn(column);
            t->setHorizontalHeaderItem(column, new QTableWidgetItem(header));
        }
        auto* item = new QTableWidgetItem(value);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // If a header comes twice in inUnits, the later value replaces the earlier one in the same
        // cell.
        t->setItem(row, column, item);
    }
}

namespace {

// Calling an empty std::function throws, so rows added without a handler are skipped here, as are
// indexes outside the vector.
void runHandler(const std::vector<std::function<void()>>& handlers, int row) {
    if (row >= 0 && static_cast<std::size_t>(row) < handlers.size() && handlers[static_cast<std::size_t>(row)])
        handlers[static_cast<std::size_t>(row)]();
}

}  // namespace

void ResultsWindow::activatePeak(int row) { runHandler(peakHandlers_, row); }
void ResultsWindow::activateLatticeRow(int row) { runHandler(latticeHandlers_, row); }

std::string ResultsWindow::csv(Table which) const {
    // Labels are captions, which may hold commas or quotes.
    auto field = [](const QString& s) {
        // A caption such as 5" disc, left becomes "5"" disc, left": inner quotes are doubled and
        // the whole is put in quotes. Plain text passes unchanged.
        if (!s.contains(',') && !s.contains('"') && !s.contains('\n'))
            return s;
        QString q = s;
        q.replace('"', QStringLiteral("\"\""));
        return '"' + q + '"';
    };
    const QTableWidget* t = table(which);
    // This is a copy, so the unit headers appended below do not get into the shared static list.
    QStringList headers = columns(which);
    for (int c = static_cast<int>(headers.size()); c < t->columnCount(); ++c)
        headers << t->horizontalHeaderItem(c)->text();
    QString out = headers.join(',') + '\n';
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList row;
        // Cells without an item, such as those above a later unit column, become empty fields, so
        // each row has as many fields as the header.
        for (int c = 0; c < t->columnCount(); ++c)
            row << field(t->item(r, c) ? t->item(r, c)->text() : QString());
        out += row.join(',') + '\n';
    }
    return out.toStdString();
}

// Takes the table in front at the time of the call. error is written on failure only and keeps its
// old content on success.
bool ResultsWindow::exportTo(const QString& path, QString& error) const {
    std::string reason;
    if (quvo::writeTextFile(path.toStdString(), csv(currentTable()), reason))
        return true;
    error = QString::fromStdString(reason);
    return false;
}

void ResultsWindow::exportWithDialog() {
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    CWinApp::FileDialogRequest request;
    request.open = false;
    request.kind = QStringLiteral("table");
    request.keepFilters = true;
    request.title = tr("Export Results");
    request.filters = {tr("CSV files (*.csv)")};
    request.defaultSuffix = QStringLiteral("csv");
    request.fileName = currentTable() == Table::peaks     ? QStringLiteral("peaks.csv")
                       : currentTable() == Table::lattice ? QStringLiteral("lattice.csv")
                                                          : QStringLiteral("results.csv");
    std::string chosen;
    // A false result ends the export without a message; a box appears only when writing fails.
    if (!app->RunFileDialog(request, chosen))
        return;
    QString error;
    if (!exportTo(QString::fromStdString(chosen), error))
        AfxMessageBox(error.toUtf8().constData());
}

// Header texts come from the table itself, unit columns included, and go through the same
// replacement as the cells, so each line splits into the same number of columns.
QString ResultsWindow::tabSeparated(Table which) const {
    // A tab or a line end inside a cell would split it; a blank stands in.
    auto cell = [](QString s) {
        s.replace(QLatin1Char('\t'), QLatin1Char(' '));
        s.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return s;
    };
    const QTableWidget* t = table(which);
    QStringList headers;
    for (int c = 0; c < t->columnCount(); ++c)
        headers << cell(t->horizontalHeaderItem(c)->text());
    QString out = headers.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < t->columnCount(); ++c)
            row << cell(t->item(r, c) ? t->item(r, c)->text() : QString());
        out += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

void ResultsWindow::copyToClipboard() const { QApplication::clipboard()->setText(tabSeparated(currentTable())); }
