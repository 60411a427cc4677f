// The Filter and Analyze menus as a user meets them: the sigma dialogs, the
// derived images and their captions, the plot windows with their readouts
// and exports, the Color1 legend, the status tips and the help page.
#include "workbench_support.h"

#include "command_runner.h"

#include "analysis.h"
#include "lattice.h"
#include "display_maps.h"
#include "plotwindow.h"
#include "sigmadialog.h"
#include "test_env.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLogValueAxis>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace wb;

namespace {

// Fills the next sigma dialog with these texts and presses OK; when that is
// refused, records the reason shown and cancels.
struct DialogAnswer {
    // One text for each field, in the order sigma1, sigma2.
    QStringList texts;
    QStringList defaults;  // what the dialog offered
    // Stays empty when the dialog accepts the texts, which is how the tests tell acceptance from
    // refusal.
    QString refusal;
    bool typed = false;    // typed into the fields as they were offered, not set
};

// Answers the dialog once it shows: a command that finds something first
// (the Bragg filter its lattice, off the interface thread) opens it later.
void answerNextDialog(DialogAnswer& answer, int triesLeft = 500) {
    // Has to be called before the command, whose modal dialog then runs the timer from its own
    // event loop. The first look comes at once, later ones 10 ms apart, so 500 retries wait about
    // 5 seconds. The answer is held by reference and must outlive the timers.
    QTimer::singleShot(triesLeft == 500 ? 0 : 10, [&answer, triesLeft] {
        auto* dialog = qobject_cast<SigmaDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            // Looks again only while a command is still working. With no dialog and nothing
            // running it gives up quietly, and the answer keeps its empty defaults and refusal.
            if (triesLeft > 0 && CommandRunner::instance().busy())
                answerNextDialog(answer, triesLeft - 1);
            return;
        }
        for (int i = 0; i < answer.texts.size(); ++i) {
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("sigma%1").arg(i + 1));
            // Read before the field is overwritten, so this is what the dialog offered and not
            // what the test enters.
            answer.defaults << field->text();
            if (answer.typed) {
                // The first field is left as the dialog opened it. Were its text not already
                // selected there, typing 3 over an offered 0.75 would mix the two instead of
                // replacing the old value.
                if (i > 0)
                    field->selectAll();  // as the Tab key does
                QTest::keyClicks(field, answer.texts[i]);
            } else {
                field->setText(answer.texts[i]);
            }
        }
        // A refused accept() leaves the dialog open with the reason in its "problem" label. It
        // then has to be rejected, or the modal dialog would never return and the command would
        // hang.
        dialog->accept();
        if (dialog->isVisible()) {
            answer.refusal = dialog->findChild<QLabel*>(QStringLiteral("problem"))->text();
            dialog->reject();
        }
    });
}

std::vector<PlotWindow*> plotWindows() {
    std::vector<PlotWindow*> out;
    // Creation order makes front() the oldest plot and back() the newest, whichever window is
    // active. Subwindows holding something else, such as image frames, are passed over.
    for (QMdiSubWindow* sub : mainFrame()->mdiArea()->subWindowList(QMdiArea::CreationOrder))
        if (auto* plot = qobject_cast<PlotWindow*>(sub->widget()))
            out.push_back(plot);
    return out;
}

// The image registered for the newest frame.
const VBfns& newestImage() {
    // The document keeps its images by the window handle of their frame, so the newest frame's
    // handle finds its image. This is a reference: a test that needs the image after another frame
    // opens has to copy it or hold on to the reference.
    CQuvoView* view = viewOf(frames().back());
    return view->GetDocument()->docimg.getmember(frames().back()->GetSafeHwnd());
}

void expectSameReal(const VBfns& got, const VBfns& want) {
    // On a mismatch QCOMPARE returns from this helper only; the failure is recorded, but the
    // calling test runs on. The sizes are compared first so that the loops stay inside both
    // images.
    QCOMPARE(got.getvbx(), want.getvbx());
    QCOMPARE(got.getvby(), want.getvby());
    // Samples every 7th column and 5th row instead of all values: for 256 by 256 that is 37 times
    // 52, or 1924 comparisons.
    for (int x = 0; x < want.getvbx(); x += 7)
        for (int y = 0; y < want.getvby(); y += 5)
            QCOMPARE(got.getreal(x, y), want.getreal(x, y));
}

}  // namespace

class AnalysisWorkbenchTest : public QObject {
    Q_OBJECT

private slots:
    void init() { boxes().clear(); }
    // Runs after a failed test too, where QVERIFY has returned early, so the next test starts from
    // a stopped program.
    void cleanup() { stop(); }

    // Qt Test pairs this with the slot of the same name without _data and runs that slot once for
    // each row, with init() and cleanup() around every run.
    void filtersOpenCaptionedImages_data() {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("input");  // a fixture; the test pattern when empty
        // An empty list of texts marks a command that asks nothing, so no dialog is awaited. The
        // suffix repeats the entered numbers as the caption writes them.
        QTest::newRow("Hann") << ID_FILTER_HANN << QStringList() << ":Hann" << QString();
        QTest::newRow("Gauss") << ID_FILTER_GAUSS << QStringList{"2.5"} << ":Gauss(2.5)" << QString();
        QTest::newRow("High-pass") << ID_FILTER_HIGHPASS << QStringList{"4"} << ":Highpass(4)" << QString();
        QTest::newRow("Band-pass") << ID_FILTER_BANDPASS << QStringList{"1.5", "6"} << ":Bandpass(1.5,6)" << QString();
        QTest::newRow("Hamming") << ID_FILTER_HAMMING << QStringList() << ":Hamming" << QString();
        QTest::newRow("Blackman") << ID_FILTER_BLACKMAN << QStringList() << ":Blackman" << QString();
        QTest::newRow("Tukey") << ID_FILTER_TUKEY << QStringList{"0.4"} << ":Tukey(0.4)" << QString();
        // The test pattern has no lattice.
        QTest::newRow("Bragg") << ID_FILTER_BRAGG << QStringList{"2.5"} << ":Bragg(2.5)" << "lattice/lattice.tif";
        QTest::newRow("Autocorrelation") << ID_ANALYZE_ACF << QStringList() << ":ACF" << QString();
    }
    void filtersOpenCaptionedImages() {
        QFETCH(uint, id);
        QFETCH(QStringList, texts);
        QFETCH(QString, suffix);
        QFETCH(QString, input);
        QVERIFY(input.isEmpty() ? start() : start({fixture(input.toStdString())}));
        grab(activeView());
        // Copied before the command runs, because afterwards newestImage() means the result and no
        // longer the source.
        const VBfns source = newestImage();
        const QString sourceCaption = QString::fromStdString(caption(frameOf(activeView())));
        DialogAnswer answer{texts, {}, {}};
        // Armed only for rows with texts, and ahead of the command, which does not return before
        // its dialog is closed.
        if (!texts.isEmpty())
            answerNextDialog(answer);
        QVERIFY(command(id));
        QVERIFY2(answer.refusal.isEmpty(), qPrintable(answer.refusal));
        QCOMPARE(frames().size(), std::size_t(2));
        CQuvoView* result = activeView();
        grab(result);
        QCOMPARE(QString::fromStdString(caption(frameOf(result))), sourceCaption + suffix);
        // The expected image comes from calling the library directly. The numbers here repeat the
        // texts of the data rows and must change with them; a new row needs an entry as well,
        // since at() throws for an unknown id.
        const std::map<uint, std::function<VBfns(const VBfns&)>> library = {
            {ID_FILTER_HANN, [](const VBfns& s) { return quvo::hannWindow(s); }},
            {ID_FILTER_GAUSS, [](const VBfns& s) { return quvo::gaussSmooth(s, 2.5); }},
            {ID_FILTER_HIGHPASS, [](const VBfns& s) { return quvo::highPass(s, 4); }},
            {ID_FILTER_BANDPASS, [](const VBfns& s) { return quvo::bandPass(s, 1.5, 6); }},
            {ID_FILTER_HAMMING, [](const VBfns& s) { return quvo::windowImage(s, quvo::WindowKind::hamming); }},
            {ID_FILTER_BLACKMAN, [](const VBfns& s) { return quvo::windowImage(s, quvo::WindowKind::blackman); }},
            {ID_FILTER_TUKEY, [](const VBfns& s) { return quvo::windowImage(s, quvo::WindowKind::tukey, 0.4); }},
            {ID_FILTER_BRAGG, [](const VBfns& s) { return quvo::braggFilter(s, 2.5); }},
            {ID_ANALYZE_ACF, [](const VBfns& s) { return quvo::autocorrelation(s); }},
        };
        expectSameReal(newestImage(), library.at(id)(source));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void sigmaDialogsRefuseWhatTheToolRefusesAndRememberTheLast() {
        QVERIFY(start());
        grab(activeView());
        // Refused are zero, negative, infinite, not-a-number, empty and wordy values, and for the
        // band-pass a second sigma that is not above the first: 3 and 3, or 6 and 1.5.
        const struct {
            uint id;
            QStringList texts;
        } refused[] = {
            {ID_FILTER_GAUSS, {"0"}},          {ID_FILTER_GAUSS, {"-2"}},        {ID_FILTER_GAUSS, {"inf"}},
            {ID_FILTER_GAUSS, {"nan"}},        {ID_FILTER_GAUSS, {""}},          {ID_FILTER_HIGHPASS, {"two"}},
            {ID_FILTER_BANDPASS, {"3", "3"}},  {ID_FILTER_BANDPASS, {"6", "1.5"}}, {ID_FILTER_BANDPASS, {"1", "0"}},
        };
        for (const auto& c : refused) {
            DialogAnswer answer{c.texts, {}, {}};
            answerNextDialog(answer);
            // A cancelled dialog still counts as a command that was carried out; the refusal text
            // and the unchanged number of frames show what happened.
            QVERIFY(command(c.id));
            QVERIFY2(!answer.refusal.isEmpty(), qPrintable(c.texts.join(",")));
            QCOMPARE(frames().size(), std::size_t(1));  // cancelled: nothing opened
        }
        // The last accepted values are the next defaults.
        DialogAnswer first{{"0.75"}, {}, {}};
        answerNextDialog(first);
        QVERIFY(command(ID_FILTER_GAUSS));
        // The first result is now the active window. Without going back to the source, the second
        // Gauss would smooth that result and its caption would carry two suffixes.
        MDIActivateFirst();
        // Offered selected: what is typed replaces it.
        DialogAnswer second{{"3"}, {}, {}, true};
        answerNextDialog(second);
        QVERIFY(command(ID_FILTER_GAUSS));
        // The refused values before it left no trace: 0.75, the last accepted one, is offered.
        QCOMPARE(second.defaults, QStringList{"0.75"});
        QCOMPARE(QString::fromStdString(caption(frames().back())), QString("Empty (Test Pattern):Gauss(3)"));
    }

    void sigmasMayBeLengthsOnAnImageWithAPixelSize() {
        QVERIFY(start());
        grab(activeView());
        // Without a pixel size a length is refused and nothing opens.
        DialogAnswer refused{{"0.5nm"}, {}, {}};
        answerNextDialog(refused);
        QVERIFY(command(ID_FILTER_GAUSS));
        // The reason has to name the pixel size, so that the user learns what the length lacks and
        // not merely that the number is bad.
        QVERIFY2(refused.refusal.contains("pixel size"), qPrintable(refused.refusal));
        QCOMPARE(frames().size(), std::size_t(1));
        // At 0.2 nm a pixel, 0.5 nm is 2.5 pixels; a band-pass takes a length beside a number.
        CQuvoView* view = activeView();
        // A reference on purpose: the pixel size has to reach the image registered in the
        // document, which the command reads, and not a copy.
        VBfns& image = view->GetDocument()->docimg.getmember(frames().front()->GetSafeHwnd());
        image.setpixelsize(quvo::makePixelSize(0.2, 0.2, quvo::LengthUnit::nm));
        const VBfns source = image;
        DialogAnswer length{{"0.5nm"}, {}, {}};
        answerNextDialog(length);
        QVERIFY(command(ID_FILTER_GAUSS));
        QVERIFY2(length.refusal.isEmpty(), qPrintable(length.refusal));
        // The caption gives the sigma in pixels, 0.5 / 0.2 = 2.5, and not the length as typed.
        QCOMPARE(QString::fromStdString(caption(frames().back())), QString("Empty (Test Pattern):Gauss(2.5)"));
        expectSameReal(newestImage(), quvo::gaussSmooth(source, 2.5));
        MDIActivateFirst();
        // The plain 1 stays one pixel, while 4 angstroms are 0.4 nm and so 0.4 / 0.2 = 2 pixels;
        // the result has to match a band-pass of 1 and 2.
        DialogAnswer band{{"1", "4A"}, {}, {}};
        answerNextDialog(band);
        QVERIFY(command(ID_FILTER_BANDPASS));
        QVERIFY2(band.refusal.isEmpty(), qPrintable(band.refusal));
        expectSameReal(newestImage(), quvo::bandPass(source, 1, 2));
    }

    void plotWindowsOfEachAnalysis() {
        QVERIFY(start());
        CQuvoView* source = activeView();
        grab(source);
        // Expected values are computed from a freshly made pattern, independent of the image the
        // window holds.
        const VBfns pattern = makeTestPattern();

        QVERIFY(command(ID_ANALYZE_RADIAL));
        QVERIFY(command(ID_ANALYZE_HISTOGRAM));
        // Plot windows are no image frames: the frame list and the registry do not see them.
        QCOMPARE(frames().size(), std::size_t(1));
        const std::vector<PlotWindow*> plots = plotWindows();
        QCOMPARE(plots.size(), std::size_t(2));
        QCOMPARE(plots[0]->parentWidget()->windowTitle(), QString("Empty (Test Pattern):Radial"));
        QCOMPARE(plots[1]->parentWidget()->windowTitle(), QString("Empty (Test Pattern):Histogram"));

        PlotWindow* radial = plots[0];
        QCOMPARE(radial->content().csv, quvo::radialCsv(quvo::radialProfile(pattern)));
        // Checked before the next lines take front(), which is undefined on an empty list.
        QVERIFY(!radial->chartView()->chart()->axes(Qt::Vertical, nullptr).isEmpty());
        QVERIFY(qobject_cast<QLogValueAxis*>(radial->chartView()->chart()->axes(Qt::Vertical).front()));
        QVERIFY(radial->chartView()->chart()->axes(Qt::Horizontal).front()->titleText().contains("cycles per pixel"));
        QVERIFY(radial->readoutAt(QPointF(0.0, 1)).startsWith("bin 0: frequency 0 cycles per pixel"));
        // Bins lie 1/256 apart, about 0.0039. The added 0.0001 is far below half of that, so the
        // nearest bin is still 2, and the test does not hang on hitting its frequency exactly.
        QVERIFY(radial->readoutAt(QPointF(2.0 / 256 + 0.0001, 1)).startsWith("bin 2:"));

        PlotWindow* histogram = plots[1];
        const quvo::Histogram h = quvo::histogram(pattern);
        QCOMPARE(histogram->content().csv, quvo::histogramCsv(h));
        auto* notes = histogram->findChild<QLabel*>("notes");
        QVERIFY(notes);
        QVERIFY2(notes->text().contains("largest 254"), qPrintable(notes->text()));
        QVERIFY(notes->text().contains("standard deviation"));
        // The position is rounded to the nearest grey value, 254.2 to 254, and the count has to be
        // that value's own.
        QCOMPARE(histogram->readoutAt(QPointF(254.2, 0)),
                 QString("grey value 254: %1 pixels").arg(h.counts[254]));
        // The pointer over the plot area shows its readout in the window's status bar.
        histogram->resize(700, 500);
        settle();
        QChartView* view = histogram->chartView();
        // The plot area is in the chart's coordinates, so its centre goes through the scene to
        // reach a position in the view, as a pointer event needs.
        const QPointF inside = view->mapFromScene(view->chart()->mapToScene(view->chart()->plotArea().center()));
        QTest::mouseMove(view->viewport(), inside.toPoint());
        // The move is sent to the viewport directly as well, so the readout does not depend on the
        // platform delivering the cursor movement.
        QMouseEvent move(QEvent::MouseMove, inside, view->viewport()->mapToGlobal(inside), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QVERIFY2(histogram->statusBar()->currentMessage().startsWith("grey value"),
                 qPrintable(histogram->statusBar()->currentMessage()));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void histogramOfAFloatImageCountsItsValues() {
        QVERIFY(start());
        // The byte-valued pattern keeps its 256 grey values, without a bin count.
        QVERIFY(command(ID_ANALYZE_HISTOGRAM));
        QVERIFY(!plotWindows().back()->findChild<QSpinBox*>("bins"));

        QVERIFY(command(ID_TOOLS_FFT));
        settle();
        // The reference stays on the spectrum while plots open, since plot windows add no image
        // frame.
        const VBfns& spectrum = newestImage();
        QVERIFY(command(ID_ANALYZE_HISTOGRAM));
        PlotWindow* plot = plotWindows().back();
        QCOMPARE(plot->content().csv, quvo::valueHistogramCsv(quvo::valueHistogram(spectrum.realplane(), 256)));
        QCOMPARE(plot->chartView()->chart()->axes(Qt::Horizontal).front()->titleText(), QString("value"));

        auto* bins = plot->findChild<QSpinBox*>("bins");
        QVERIFY(bins);
        QCOMPARE(bins->value(), 256);
        // The plot is rebuilt within this call: the next lines compare its contents without
        // letting the event loop run.
        bins->setValue(7);
        const quvo::ValueHistogram seven = quvo::valueHistogram(spectrum.realplane(), 7);
        QCOMPARE(plot->content().csv, quvo::valueHistogramCsv(seven));
        QCOMPARE(plot->content().points.size(), 7);
        QVERIFY(plot->content().title.endsWith(":Histogram"));
        // Seven bins have eight edges, numbered 0 to 7, so the last bin lies between edges 6 and
        // 7. Its centre avoids a position on an edge, which two bins could claim.
        const double centre = (seven.edges[6] + seven.edges[7]) / 2;
        QVERIFY2(plot->readoutAt(QPointF(centre, 0)).endsWith(QString(": %1 pixels").arg(seven.counts[6])),
                 qPrintable(plot->readoutAt(QPointF(centre, 0))));
        QVERIFY(plot->readoutAt(QPointF(centre, 0)).startsWith("values "));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void plotsExportPictureAndData() {
        QVERIFY(start());
        grab(activeView());
        QVERIFY(command(ID_ANALYZE_RADIAL));
        PlotWindow* plot = plotWindows().front();
        QTemporaryDir dir;
        QString error;
        QVERIFY2(plot->exportTo(dir.filePath("radial.png"), error), qPrintable(error));
        QVERIFY2(plot->exportTo(dir.filePath("radial.svg"), error), qPrintable(error));
        QVERIFY2(plot->exportTo(dir.filePath("radial.csv"), error), qPrintable(error));
        // A QImage loaded from a file that does not decode is null, so this proves a readable
        // picture and not just an existing file.
        const QImage png(dir.filePath("radial.png"));
        QVERIFY(!png.isNull() && png.width() >= 320);
        QFile svg(dir.filePath("radial.svg"));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QVERIFY(svg.readAll().contains("<svg"));
        QFile csv(dir.filePath("radial.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The file has to hold exactly the text the window keeps, byte for byte.
        QCOMPARE(csv.readAll().toStdString(), plot->content().csv);
        // Unknown kinds and unwritable places are refused with a reason.
        QVERIFY(!plot->exportTo(dir.filePath("radial.txt"), error));
        QVERIFY(error.contains(".png, .svg or .csv"));
        for (const char* name : {"no/such/p.png", "no/such/p.svg", "no/such/p.csv"}) {
            // Cleared in each round, or the reason from the round before would satisfy the check
            // below. The directory no/such is never made, so all three kinds have to fail on
            // opening their file.
            error.clear();
            QVERIFY2(!plot->exportTo(dir.filePath(name), error), name);
            QVERIFY2(!error.isEmpty(), name);
        }
        QVERIFY(plot->findChild<QAction*>("export"));
    }

    void lineProfileUsesTheDrawnLine() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        grab(view);
        // Without a line the command succeeds as a command but answers with one message box and
        // opens no plot.
        QVERIFY(command(ID_ANALYZE_LINE));
        QCOMPARE(boxes().size(), qsizetype(1));
        QVERIFY2(boxes().front().contains("drag with the left mouse button"), qPrintable(boxes().front()));
        QVERIFY(plotWindows().empty());
        // Emptied so that the check at the end speaks for the second call alone.
        boxes().clear();

        // The line is set in the view's fields directly, leaving the mouse out; drawing by hand
        // has its own test.
        view->hasLine = true;
        view->lineX0 = 0;
        view->lineY0 = 128;
        view->lineX1 = 255;
        view->lineY1 = 128;
        QVERIFY(command(ID_ANALYZE_LINE));
        QCOMPARE(plotWindows().size(), std::size_t(1));
        PlotWindow* plot = plotWindows().front();
        QCOMPARE(plot->parentWidget()->windowTitle(), QString("Empty (Test Pattern):Line"));
        QCOMPARE(plot->content().csv, quvo::lineCsv(quvo::lineProfile(makeTestPattern(), 0, 128, 255, 128)));
        // From x=0 to x=255 the line is 255 pixels long and has a point at each pixel including
        // both ends, hence 256.
        QCOMPARE(plot->content().points.size(), 256);
        QVERIFY(plot->readoutAt(QPointF(128, 0)).startsWith("distance 128 pixels at x=128, y=128: value 0"));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void profilesUseThePixelSize() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        const quvo::PixelSize size = quvo::makePixelSize(0.5, 2, quvo::LengthUnit::um);
        view->GetDocument()->docimg.getmember(getviewhwnd(view)).setpixelsize(size);
        VBfns pattern = makeTestPattern();
        // The same size goes on the pattern used for the expected values, so that both profiles
        // are computed from equal input.
        pattern.setpixelsize(size);

        QVERIFY(command(ID_ANALYZE_RADIAL));
        PlotWindow* radial = plotWindows().back();
        const quvo::RadialProfile profile = quvo::radialProfile(pattern);
        QCOMPARE(radial->content().csv, quvo::radialCsv(profile, size));
        QCOMPARE(radial->content().xTitle, QString::fromUtf8("spatial frequency (cycles per \u00b5m)"));
        // The axis divides cycles per pixel by the horizontal size of 0.5 µm: 0.1 cycles per pixel
        // would stand at 0.2 cycles per µm.
        QCOMPARE(radial->content().points[4].x(), profile.frequency(4) / 0.5);

        // From (10, 20) to (13, 24) is 5 pixels, but the pixels are not square, so no single
        // factor turns that into a length. Each direction has to be scaled first, which gives
        // about 8.14 µm.
        view->hasLine = true;
        view->lineX0 = 10;
        view->lineY0 = 20;
        view->lineX1 = 13;
        view->lineY1 = 24;
        QVERIFY(command(ID_ANALYZE_LINE));
        PlotWindow* line = plotWindows().back();
        QCOMPARE(line->content().csv, quvo::lineCsv(quvo::lineProfile(pattern, 10, 20, 13, 24), size));
        QCOMPARE(line->content().xTitle, QString::fromUtf8("distance along the line (\u00b5m)"));
        // The far end: 3 pixels of 0.5 um across, 4 of 2 um down.
        QCOMPARE(line->content().points.back().x(), std::hypot(1.5, 8.0));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void aDragDrawsTheLineAndEscTakesItAway() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        grab(view);
        QWidget* viewport = qobject_cast<QAbstractScrollArea*>(view->GetWidget())->viewport();
        // The button that caused the event and the buttons held during it are separate: a move has
        // no causing button but the left one held, and a release names the left one with none held
        // any more. sendEvent delivers at once, so the results can be checked without waiting.
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
            QApplication::sendEvent(viewport, &e);
        };
        auto drag = [&](QPoint from, QPoint to) {
            send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        };
        drag({10, 20}, {200, 120});
        QVERIFY(view->hasLine);
        QCOMPARE(QPointF(view->lineX0, view->lineY0), QPointF(10, 20));
        QCOMPARE(QPointF(view->lineX1, view->lineY1), QPointF(200, 120));
        // The readout still follows the pointer while dragging.
        QCOMPARE(pane(1), std::string("x=   200"));
        // The line is drawn over the picture.
        const QImage shot = grab(view);
        // The pixel halfway between (10, 20) and (200, 120). The picture is grey, with equal red,
        // green and blue, so much red and green with little blue can come only from the line.
        const QColor mid = shot.pixelColor(105, 70);
        QVERIFY2(mid.red() > 200 && mid.green() > 180 && mid.blue() < 80, qPrintable(mid.name()));
        // A click keeps the line; a drag that ends outside the image is held to its edge.
        send(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
        // Press and release at one spot are a click and not a drag, so the earlier end point has
        // to survive.
        send(QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(QPointF(view->lineX1, view->lineY1), QPointF(200, 120));
        drag({30, 30}, {400, 40});
        // The drag ended at x=400, beyond the image; the end is held to the last column, 255.
        QCOMPARE(view->lineX1, 255.0);
        QVERIFY(command(ID_ANALYZE_LINE));
        QCOMPARE(plotWindows().back()->content().csv,
                 quvo::lineCsv(quvo::lineProfile(makeTestPattern(), view->lineX0, view->lineY0, view->lineX1,
                                                 view->lineY1)));
        // At another scale the line lands on the elements under the pointer, and is drawn there.
        view->setScale({2, 1});
        settle();
        // Taken after the new scale has settled, because the picture's place in the window may
        // have moved with it.
        const QPointF origin = view->clientPosOf(QPointF(0, 0));
        drag({21, 41}, {301, 181});
        // The middle of pointer pixel 21 is 21.5. Two screen pixels show one element and whole
        // numbers mean element centres, so with the origin at 0 this is 21.5 / 2 - 0.5 = 10.25.
        QCOMPARE(view->lineX0, (21.5 - origin.x()) / 2 - 0.5);
        QCOMPARE(view->lineY0, (41.5 - origin.y()) / 2 - 0.5);
        QCOMPARE(view->lineX1, (301.5 - origin.x()) / 2 - 0.5);
        // Halfway along the drag on the screen: (21 + 301) / 2 = 161 and (41 + 181) / 2 = 111.
        const QColor scaled = grab(view).pixelColor(161, 111);
        QVERIFY2(scaled.red() > 200 && scaled.green() > 180 && scaled.blue() < 80, qPrintable(scaled.name()));

        // Esc takes it away, and Line Profile says how to draw one.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(view->GetWidget(), &esc);
        QVERIFY(!view->hasLine);
        // Emptied so that the single box counted below belongs to this command.
        boxes().clear();
        QVERIFY(command(ID_ANALYZE_LINE));
        QCOMPARE(boxes().size(), qsizetype(1));
    }

    void plotWindowsCloseWithTheirDocument() {
        QVERIFY(start());
        grab(activeView());
        QVERIFY(command(ID_TOOLS_FFT));
        grab(activeView());
        QVERIFY(command(ID_ANALYZE_RADIAL));  // of the spectrum: that of the pattern
        // A QPointer turns null when its object is deleted, so it can be asked safely after the
        // window has gone.
        QPointer<PlotWindow> plot = plotWindows().front();
        QCOMPARE(plot->parentWidget()->windowTitle(), QString("Empty (Test Pattern):FFT:Radial"));
        // Only the first 60 characters are compared, so this covers the start of the table and not
        // every bin.
        QCOMPARE(plot->content().csv.substr(0, 60),
                 quvo::radialCsv(quvo::radialProfile(makeTestPattern())).substr(0, 60));
        // Closing one image frame keeps the document and its plot.
        frames().back()->DestroyWindow();
        settle();
        QVERIFY(!plot.isNull());
        // With its last image frame the document closes and takes the plot along, although nobody
        // closed the plot window itself.
        frames().front()->DestroyWindow();
        settle();
        QVERIFY(plot.isNull());
        QCOMPARE(theApp.GetOpenDocumentCount(), 0);
    }

    void color1WindowsHaveAHideableLegend() {
        QVERIFY(start());
        grab(activeView());
        QVERIFY(command(ID_SPECIAL_COLOR1));
        CQuvoView* colour = activeView();
        grab(colour);
        // Looked up by object name, so the name is part of what the window must keep, as are those
        // of the two buttons below.
        auto* legend = colour->GetWidget()->findChild<QWidget*>("colorLegend");
        QVERIFY(legend && legend->isVisible());
        QString text;
        // The legend's words are spread over several labels, so they are joined before searching.
        for (QLabel* label : legend->findChildren<QLabel*>())
            text += label->text();
        for (const char* word : {"Color1", "coherent: above 95 %", "89 to 95 %", "88 % or less"})
            QVERIFY2(text.contains(word), word);
        // It fits in the window, hide button included.
        const QRect inView = legend->geometry();
        // geometry() is in the parent's coordinates, so it is the parent's rectangle that has to
        // contain it.
        QVERIFY(legend->parentWidget()->rect().contains(inView));
        legend->findChild<QToolButton*>("hideLegend")->click();
        QVERIFY(!legend->isVisible());
        grab(colour);
        QVERIFY(!legend->isVisible());  // repaints do not bring it back
        // Hiding the legend has to leave a way back: the show button is visible only while the
        // legend is not.
        auto* show = colour->GetWidget()->findChild<QToolButton*>("showLegend");
        QVERIFY(show && show->isVisible());
        show->click();
        QVERIFY(legend->isVisible());
        QVERIFY(!show->isVisible());
        // Grey windows have none.
        QVERIFY(!viewOf(frames().front())->GetWidget()->findChild<QWidget*>("colorLegend"));
    }

    void everyMenuCommandHasAStatusTip() {
        QVERIFY(start());
        QMenuBar* bar = mainFrame()->mainWindow()->menuBar();
        QStringList titles;
        for (QAction* a : bar->actions())
            titles << a->text();
        QVERIFY(titles.contains("Fi&lter"));
        QVERIFY(titles.contains("&Analyze"));
        // A std::function, so that the lambda can call itself for submenus. A failed QVERIFY2
        // leaves only the current call; the failure is recorded and the walk goes on with the
        // other menus.
        std::function<void(QMenu*)> check = [&](QMenu* menu) {
            // Announced as if the user opened the menu, so that entries filled in at that moment
            // are there to be checked.
            emit menu->aboutToShow();
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                if (a->menu()) {
                    check(a->menu());
                    continue;
                }
                if (!a->property("quvoCommandId").isValid())
                    continue;  // recent files and the window list say what they open
                QVERIFY2(!a->statusTip().isEmpty(), qPrintable(menu->title() + " > " + a->text()));
            }
        };
        for (QAction* a : bar->actions())
            if (a->menu())
                check(a->menu());
        QCOMPARE(mainFrame()->commandAction(ID_ANALYZE_LINE)->text(), QString("&Line Profile"));
    }

    void helpExplainsTheCoherenceCommandsAndTheNewOnes() {
        QVERIFY(start());
        QVERIFY(command(ID_HELP));
        auto* help = mainFrame()->mainWindow()->findChild<QTextBrowser*>("helppage");
        QVERIFY(help);
        // Searched as plain text, so markup inside a phrase cannot hide it.
        const QString page = help->toPlainText();
        for (const char* word : {"coherent", "Cohere1", "Cohere2", "Color1", "green", "Hann Window",
                                 "Gaussian Smooth", "High-pass", "Band-pass", "Radial Profile", "Line Profile",
                                 "Histogram", "Export"})
            QVERIFY2(page.contains(word), word);
    }

    void theWindowMenuListsAndActivatesPlotsToo() {
        QVERIFY(start());
        grab(activeView());
        QVERIFY(command(ID_ANALYZE_RADIAL));
        QVERIFY(command(ID_ANALYZE_MEASURE));  // the Results window
        // The FFT works on the active image, so the first frame has to come forward again from
        // behind the plot and the Results window.
        MDIActivateFirst();
        QVERIFY(command(ID_TOOLS_FFT));
        settle();
        QMdiArea* area = mainFrame()->mdiArea();
        QMdiSubWindow* plot = plotWindows().front()->parentWidget() ? qobject_cast<QMdiSubWindow*>(
                                                                          plotWindows().front()->parentWidget())
                                                                    : nullptr;
        QVERIFY(plot);
        // The spectrum has just opened in front; were the plot already current, choosing it from
        // the menu would prove nothing.
        QVERIFY(area->currentSubWindow() != plot);
        // Opens the menu in effect, so that its list is brought up to date, and takes the
        // checkable entries as the windows. It is called again after each activation that is
        // checked, rather than trusting actions from an earlier listing.
        const auto windowItems = [] {
            QMenu* window = nullptr;
            for (QAction* a : mainFrame()->mainWindow()->menuBar()->actions())
                if (a->text() == "&Window")
                    window = a->menu();
            Q_ASSERT(window);
            emit window->aboutToShow();
            QList<QAction*> listed;
            for (QAction* a : window->actions())
                if (a->isCheckable())
                    listed << a;
            return listed;
        };
        QList<QAction*> listed = windowItems();
        QStringList texts;
        for (QAction* a : listed)
            texts << a->text() + (a->isChecked() ? " *" : "");
        // The entries follow the order in which the windows were opened and are numbered from 1.
        // The star is added by the test for the checked entry, the active window.
        QCOMPARE(texts, QStringList({"&1 Empty (Test Pattern)", "&2 Empty (Test Pattern):Radial", "&3 Results - Empty (Test Pattern)",
                                     "&4 Empty (Test Pattern):FFT *"}));
        // Chosen from the menu, the covered plot comes to the front.
        listed[1]->trigger();
        settle();
        QCOMPARE(area->currentSubWindow(), plot);
        listed = windowItems();
        QVERIFY(listed[1]->isChecked() && !listed[3]->isChecked());
        // And back to an image frame: the commands reach its view again.
        listed[0]->trigger();
        settle();
        // Checks both sides: the view that commands go to and the subwindow in front have to agree
        // again after a plot was active.
        QCOMPARE(activeView(), viewOf(frames().front()));
        QCOMPARE(area->currentSubWindow(), frames().front()->subWindow());
    }

private:
    // The first frame is the one the test started with, so this makes later commands work on the
    // source image and not on the newest result.
    void MDIActivateFirst() { mainFrame()->MDIActivate(frames().front()); }

};

int main(int argc, char** argv) { return runWorkbenchTests<AnalysisWorkbenchTest>(argc, argv); }

#include "analysis_workbench_test.moc"
