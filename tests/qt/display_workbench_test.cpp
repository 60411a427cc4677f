// The Image menu as a user meets it: colour maps and the display range change
// the picture and nothing else, the pixel size reaches the readout, and the
// colour bar comes and goes.
#include "workbench_support.h"

#include "analysis.h"
#include "display_dialogs.h"
#include "display_maps.h"
#include "image_export.h"
#include "test_env.h"

#include <QAbstractScrollArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTemporaryDir>

#include <QApplication>
#include <QLineEdit>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

using namespace wb;

namespace {

// The alpha byte is dropped, so the result compares directly with an entry of quvo::colourTable.
quvo::Rgb rgbAt(const QImage& img, int x, int y) {
    const QRgb p = img.pixel(x, y);
    return {static_cast<unsigned char>(qRed(p)), static_cast<unsigned char>(qGreen(p)),
            static_cast<unsigned char>(qBlue(p))};
}

std::string shortest(float v) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// The pane's position is looked up from its command ID, so the tests do not depend on the order of
// the panes.
std::string exactPane() { return pane(mainFrame()->statusbar.CommandToIndex(ID_INDICATOR_EXACT)); }

// A reference into the document's own images, keyed by the view's window handle, so two windows on
// one document are told apart.
const VBfns& imageOf(CQuvoView* view) { return view->GetDocument()->docimg.getmember(getviewhwnd(view)); }

// Null while the view has no colour bar, which the tests use to see that it has gone.
ColourBar* colourBarOf(CQuvoView* view) { return view->GetWidget()->findChild<ColourBar*>("colourBar"); }

// A bar label: five significant digits.
QString label(double v) {
    // Trailing zeros are dropped and large values turn to an exponent: 10000 stays "10000",
    // 1234567 becomes "1.2346e+06".
    char text[64];
    return QString::fromLatin1(text, static_cast<int>(std::to_chars(text, text + sizeof text, v,
                                                                    std::chars_format::general, 5).ptr - text));
}

// Image > Properties with the size typed in.
bool setPixelSize(const QString& width, const QString& height, const QString& unit) {
    // The answer is registered before the command that opens the dialog, since command() returns
    // only after the answer has run. The lambda copies the three strings. On a combo box that is
    // not editable, setCurrentText selects an entry with exactly this text and otherwise leaves
    // the choice as it was.
    answerNext<PixelSizeDialog>([=](PixelSizeDialog* d) {
        d->findChild<QLineEdit*>("pixelWidth")->setText(width);
        d->findChild<QLineEdit*>("pixelHeight")->setText(height);
        d->findChild<QComboBox*>("unit")->setCurrentText(unit);
        d->accept();
    });
    return command(ID_IMAGE_PROPERTIES);
}

// The menu's colour map commands run consecutively in the order of kColourMaps, so a map's place
// in that table is its offset from the first command: the third entry gives
// ID_IMAGE_COLOUR_MAP_FIRST + 2.
UINT mapCommand(quvo::ColourMap map) {
    for (UINT i = 0; i < std::size(quvo::kColourMaps); ++i)
        if (quvo::kColourMaps[i] == map)
            return ID_IMAGE_COLOUR_MAP_FIRST + i;
    // 0 stands for a map that the table does not hold.
    return 0;
}

}  // namespace

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it, also
// when a check has failed and returned early. A test that needs the workbench starts it itself, so
// no window or display setting carries over from the one before.
class DisplayWorkbenchTest : public QObject {
    Q_OBJECT

private slots:
    // boxes() collects the texts of message boxes for the whole process; emptied here, a test
    // counts just its own.
    void init() { boxes().clear(); }
    // Runs after tests that never called start() as well, so stop() has to accept a workbench that
    // is not running.
    void cleanup() { stop(); }

    void colourMapAndRangeChangeThePictureOnly() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        QVERIFY(view);
        const VBfns& image = imageOf(view);
        // The same coordinates are used in the image and in the grabbed picture, which holds as
        // long as the view opens unscrolled with one pixel for one element.
        const QPoint points[] = {{3, 3}, {128, 128}, {100, 140}, {60, 70}};
        // Taken before any change, as the reference for the comparison at the end.
        const QImage plain = grab(view);

        QVERIFY(command(mapCommand(quvo::ColourMap::inferno)));
        settle();
        QImage shot = grab(view);
        // Without a range the element's byte is itself the index into the colour table.
        for (QPoint p : points)
            QCOMPARE(rgbAt(shot, p.x(), p.y()), quvo::colourTable(quvo::ColourMap::inferno)[image.getbyte(p.x(), p.y())]);

        answerNext<DisplayRangeDialog>([](DisplayRangeDialog* d) {
            // 100 and 200 lie inside the span of a byte, so values outside the range have to end
            // at one of the table's ends.
            d->findChild<QLineEdit*>("minimum")->setText("100");
            d->findChild<QLineEdit*>("maximum")->setText("200");
            d->accept();
        });
        QVERIFY(command(ID_IMAGE_DISPLAY_RANGE));
        settle();
        shot = grab(view);
        const quvo::DisplayRange range{100, 200};
        // With a range the index comes from the real value and no longer from the byte. The map
        // chosen earlier must still apply, so the colours are again looked up in inferno.
        for (QPoint p : points) {
            const int i = quvo::displayIndex(image.getreal(p.x(), p.y()), range);
            QCOMPARE(rgbAt(shot, p.x(), p.y()), quvo::colourTable(quvo::ColourMap::inferno)[static_cast<std::size_t>(i)]);
        }
        // The readout keeps the value.
        mouseMove(view, 128, 128);
        // The cast drops a fraction and find() accepts a prefix, so a readout of "value 12.7" is
        // matched by "value 12".
        QVERIFY2(exactPane().find("value " + std::to_string(static_cast<int>(image.getreal(128, 128)))) !=
                     std::string::npos,
                 exactPane().c_str());

        // A refused range keeps the dialog open; Reset and Grey give back today's picture.
        QString refusal;
        answerNext<DisplayRangeDialog>([&refusal](DisplayRangeDialog* d) {
            d->findChild<QLineEdit*>("minimum")->setText("5");
            d->findChild<QLineEdit*>("maximum")->setText("5");
            // Equal ends are refused, so accept() returns with the dialog still open and its
            // problem label can be read in the same answer. The click on Reset then clears the
            // range.
            d->accept();
            refusal = d->findChild<QLabel*>("problem")->text();
            d->findChild<QPushButton*>("reset")->click();
        });
        QVERIFY(command(ID_IMAGE_DISPLAY_RANGE));
        QVERIFY(refusal.contains("smaller"));
        // Reset takes away the range and not the map, so grey has to be chosen as well before the
        // picture can equal the first one.
        QVERIFY(command(mapCommand(quvo::ColourMap::grey)));
        settle();
        QCOMPARE(grab(view), plain);
    }

    void autoTakesThePercentiles() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        QVERIFY(view);
        // Stays empty if the answer never runs, which the check after the command would catch.
        std::optional<quvo::DisplayRange> offered;
        answerNext<DisplayRangeDialog>([&offered](DisplayRangeDialog* d) {
            d->findChild<QPushButton*>("auto")->click();
            d->accept();
            // Read after accept(), so this is what the dialog hands over and not what its fields
            // held before Auto.
            offered = d->chosen();
        });
        QVERIFY(command(ID_IMAGE_DISPLAY_RANGE));
        QVERIFY(offered);
        // The expected range is computed from the real plane, and compared exactly.
        QCOMPARE(*offered, *quvo::autoRange(imageOf(view).realplane()));
        // Both sides are optionals, so a view left without a range fails here too.
        QCOMPARE(view->look.range, offered);
    }

    // On a spectrum Auto reads the values it shows, log10 of the magnitudes
    // (dB in Power), and the picture shows them through the range: not black.
    void autoOnASpectrumTakesTheValuesItShows() {
        QVERIFY(start());
        QVERIFY(command(ID_TOOLS_FFT));
        settle();
        CQuvoView* spectrum = activeView();
        const VBfns& image = imageOf(spectrum);
        // The check that the active window now holds the spectrum, as the later steps read its
        // plane as magnitudes.
        QCOMPARE(image.getfreq(), 1);
        // The readout is recorded before any range is set, to be compared with the same place
        // afterwards.
        mouseMove(spectrum, 140, 120);
        const std::string before = exactPane();
        // The inner lambda captures a reference parameter, so it writes to the caller's variable
        // even though chooseAuto has returned by then. That variable must live until command() has
        // run the answer.
        auto chooseAuto = [](std::optional<quvo::DisplayRange>& offered) {
            answerNext<DisplayRangeDialog>([&offered](DisplayRangeDialog* d) {
                d->findChild<QPushButton*>("auto")->click();
                d->accept();
                offered = d->chosen();
            });
        };
        std::optional<quvo::DisplayRange> offered;
        chooseAuto(offered);
        QVERIFY(command(ID_IMAGE_DISPLAY_RANGE));
        settle();
        QVERIFY(offered);
        // The dialog's fields hold the ends to the digits they show.
        auto near = [](const quvo::DisplayRange& a, const quvo::DisplayRange& b) {
            // The tolerance is relative to the expected end: for an end of 4 it allows 0.00004,
            // and for an end of exactly 0 it allows nothing.
            return std::abs(a.lo - b.lo) <= 1e-5 * std::abs(b.lo) && std::abs(a.hi - b.hi) <= 1e-5 * std::abs(b.hi);
        };
        QVERIFY(near(*offered, *quvo::autoRange(quvo::logMagnitudes(image))));
        const QImage shot = grab(spectrum);
        // Counts the samples above the lowest table entry, so that a picture which is black
        // throughout cannot pass.
        int lit = 0;
        for (int x = 0; x < 256; x += 4)
            for (int y = 0; y < 256; y += 4) {
                // The plane holds plain magnitudes while the range is in log10, so the value is
                // converted before it is placed in the range.
                const double v = std::log10(static_cast<double>(image.getreal(x, y)));
                const int i = quvo::displayIndex(v, *offered);
                QCOMPARE(rgbAt(shot, x, y), quvo::colourTable(quvo::ColourMap::grey)[static_cast<std::size_t>(i)]);
                lit += i > 0;
            }
        // Steps of 4 over 256 by 256 elements give 64 * 64 = 4096 samples, and more than 2048 of
        // them have to be lit.
        QVERIFY2(lit > 256 * 256 / 16 / 2, qPrintable(QString::number(lit)));
        // The readout keeps the magnitude.
        mouseMove(spectrum, 140, 121);
        // The pointer went one row down and now comes back, so the pane is written afresh under
        // the new range and does not just keep its old text.
        mouseMove(spectrum, 140, 120);
        QCOMPARE(exactPane(), before);

        // In Power the range is over the dB values.
        QVERIFY(command(ID_VIEW_SPECTRUM_MODE_FIRST + static_cast<UINT>(quvo::SpectrumMode::powerDb)));
        settle();
        // Emptied, so the range from the first dialog cannot stand in for one that the second
        // dialog failed to give.
        offered.reset();
        chooseAuto(offered);
        QVERIFY(command(ID_IMAGE_DISPLAY_RANGE));
        QVERIFY(offered);
        // spectrumView gives the picture of the mode as an image of its own, whose real plane
        // holds the dB values that Auto has to read.
        QVERIFY(near(*offered, *quvo::autoRange(quvo::spectrumView(image, quvo::SpectrumMode::powerDb).realplane())));
    }

    void pixelSizeReachesTheReadout() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        // Width and height differ on purpose: x 10 and y 20 give 10 * 0.5 = 5 nm and 20 * 2 = 40
        // nm, while swapped sizes would give 20 nm and 10 nm.
        QVERIFY(setPixelSize("0.5", "2", "nm"));
        QCOMPARE(imageOf(view).getpixelsize(), quvo::makePixelSize(0.5, 2, quvo::LengthUnit::nm));
        mouseMove(view, 10, 20);
        // A result of 0 from find() means that the pane starts with this text, not merely that it
        // contains it.
        QVERIFY2(exactPane().find("x 10  y 20  (5 nm, 40 nm)  value ") == 0, exactPane().c_str());

        // The spectrum holds the reciprocal and reads in cycles per unit.
        QVERIFY(command(ID_TOOLS_FFT));
        settle();
        CQuvoView* spectrum = activeView();
        QVERIFY(spectrum != view);
        // perUnit marks the size as a reciprocal one, in cycles per unit instead of units per
        // pixel.
        QVERIFY(imageOf(spectrum).getpixelsize().perUnit);
        // Row 128 is the middle of 256, where the vertical frequency is 0, so the 2 nm height has
        // no part in the result and 0.125 / 0.5 = 0.25 comes from the width alone.
        mouseMove(spectrum, 160, 128);  // u 32: 0.125 c/px, 0.25 c/nm, a period of 4 nm
        QVERIFY2(exactPane().find("freq 0.125 c/px (0.25 c/nm)  period 8 px (4 nm)") != std::string::npos,
                 exactPane().c_str());
    }

    void colourBarComesAndGoesAndColor1KeepsItsColours() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        QVERIFY(command(ID_VIEW_COLOUR_BAR));
        settle();
        QVERIFY(view->GetWidget()->findChild<ColourBar*>());
        // The same command shows and hides the bar.
        QVERIFY(command(ID_VIEW_COLOUR_BAR));
        settle();
        QVERIFY(!view->GetWidget()->findChild<ColourBar*>());

        QVERIFY(command(ID_SPECIAL_COLOR1));
        settle();
        // Asked of the window that is active after the command, which need not be the one held in
        // view.
        QVERIFY(activeView()->colorflag != 0);
        // Color1's colours are its own: no map or range applies.
        QVERIFY(!command(mapCommand(quvo::ColourMap::viridis)));
        // command() returns false for an entry that cannot be used at the moment, so both refusals
        // are expected here.
        QVERIFY(!command(ID_IMAGE_DISPLAY_RANGE));
    }

    void colourBarReadsInTheValuesShown() {
        // A 16-bit image of 1000..3999 with a hot pixel, as a file brings it.
        QTemporaryDir dir;
        QImage deep(60, 40, QImage::Format_Grayscale16);
        // The remainder is taken before 1000 is added. Element (0, 0) gives exactly 1000, the low
        // end of the spread; (59, 39) gives 2399 * 7 = 16793, remainder 1793, so 2793.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                reinterpret_cast<quint16*>(deep.scanLine(y))[x] = static_cast<quint16>(1000 + (x * 40 + y) * 7 % 3000);
        // The single value above the rest: it sets the upper end of the spread without a range,
        // and is the one value the dialog counts above its histogram.
        reinterpret_cast<quint16*>(deep.scanLine(5))[5] = 65535;
        const QString path = dir.filePath("deep.png");
        QVERIFY(deep.save(path));
        QVERIFY(start({path.toStdString()}));
        CQuvoView* view = activeView();
        QVERIFY(command(ID_VIEW_COLOUR_BAR));
        settle();
        // The pointer is used again after the range changes, so the bar has to take new content in
        // place and not be replaced by another widget.
        ColourBar* bar = colourBarOf(view);
        QVERIFY(bar);
        // Without a range: round values, as the bytes spread them from 1000 to 65535.
        QCOMPARE(bar->labels(), QStringList({"10000", "20000", "30000", "40000", "50000", "60000"}));
        // An image without a unit of its own gives an empty string, not a placeholder.
        QCOMPARE(bar->content().unit, QString());

        // Export View with Colour Bar carries the window's bar.
        CWinApp::SetFileDialogHook([&dir](const CWinApp::FileDialogRequest&, QString& chosen) {
            chosen = dir.filePath("shown.png");
            return true;
        });
        QVERIFY(command(ID_FILE_EXPORT_VIEW_BAR));
        // Cleared at once, because the hook holds a reference to dir and would go on answering
        // later file dialogs with this name.
        CWinApp::SetFileDialogHook({});
        // QImage's == is false for two images of different formats, so the loaded PNG is brought
        // to one known format first.
        const QImage exported = QImage(dir.filePath("shown.png")).convertToFormat(QImage::Format_RGB32);
        // The expected file is put together from the view's picture, its look and the content of
        // the bar on screen, so the export and the window have to agree in labels and colours.
        QCOMPARE(exported, withColourBar(quvo::viewPicture(*view->pictureImage(), false, view->look), bar->content()));

        // With a range: the range, evenly. The dialog's histogram leaves the hot pixel beside it.
        QString above;
        answerNext<DisplayRangeDialog>([&above](DisplayRangeDialog* d) {
            // Read before the new ends are typed, so it tells how the dialog opens.
            above = d->findChild<QLabel*>("above")->text();
            d->findChild<QLineEdit*>("minimum")->setText("1000");
            d->findChild<QLineEdit*>("maximum")->setText("3000");
            d->accept();
        });
        QVERIFY(command(ID_IMAGE_DISPLAY_RANGE));
        settle();
        // The ends themselves are labelled: 1000 to 3000 in four steps of 500. Without a range the
        // labels were round values inside the span.
        QCOMPARE(bar->labels(), QStringList({"1000", "1500", "2000", "2500", "3000"}));
        QVERIFY2(above.startsWith("1 value above "), qPrintable(above));

        // An 8-bit image's values are its bytes.
        stop();
        // The earlier view and its bar belong to the workbench that was stopped, so both are
        // looked up again and the old pointers are not used.
        QVERIFY(start());
        view = activeView();
        QVERIFY(command(ID_VIEW_COLOUR_BAR));
        settle();
        // Round steps of 50 that fit into the bytes 0 to 255, so the last label is 250 and not
        // 255.
        QCOMPARE(colourBarOf(view)->labels(), QStringList({"0", "50", "100", "150", "200", "250"}));
        QCOMPARE(colourBarOf(view)->content().scale.levels, false);

        // A spectrum reads in magnitudes, its phase in radians, its power in dB.
        QVERIFY(command(ID_TOOLS_FFT));
        settle();
        CQuvoView* spectrum = activeView();
        // The bar belongs to a window: the spectrum opens without one although the image shows its
        // own, so the command is given once more.
        QVERIFY(command(ID_VIEW_COLOUR_BAR));
        settle();
        bar = colourBarOf(spectrum);
        QVERIFY(bar);
        QCOMPARE(bar->content().unit, QString("magnitude"));
        QVERIFY(!bar->content().scale.levels);
        const struct {
            quvo::SpectrumMode mode;
            const char* unit;
        } modes[] = {{quvo::SpectrumMode::phase, "rad"}, {quvo::SpectrumMode::powerDb, "dB"}};
        for (const auto& m : modes) {
            // The mode commands follow the order of SpectrumMode, so the enum's value is the
            // offset from the first one.
            QVERIFY(command(ID_VIEW_SPECTRUM_MODE_FIRST + static_cast<UINT>(m.mode)));
            settle();
            QCOMPARE(bar->content().unit, QString(m.unit));
            // No range was chosen here by hand. Both modes set one themselves, and the dereference
            // relies on that.
            const quvo::DisplayRange range = *spectrum->look.range;
            // Round values inside the range, one label each.
            const std::vector<quvo::BarTick>& ticks = bar->content().scale.ticks;
            QVERIFY(ticks.size() >= 2);
            QCOMPARE(bar->labels().size(), static_cast<qsizetype>(ticks.size()));
            for (const quvo::BarTick& t : ticks) {
                // Labels may not lie beyond the range: phase, for one, may not have a tick at 4
                // when the range ends near 3.14.
                QVERIFY(t.value >= range.lo && t.value <= range.hi);
                QVERIFY(bar->labels().contains(label(t.value)));
            }
            // Changing the mode can change the map, and the bar has to follow the window.
            QCOMPARE(bar->content().map, spectrum->look.map);
        }
        // None of the steps, the export included, may have raised a message box.
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    // Needs no running workbench: both dialogs are built directly on a small plane and their
    // labels read without being shown. The cases cover none, one and several, as the wording has a
    // singular.
    void displayRangeCountsValuesNotFinite() {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const struct {
            std::vector<float> values;
            const char* text;
        } cases[] = {{{1, 2, 3, 4}, "0 values not finite"},
                     {{1, nan, 3, 4}, "1 value not finite"},
                     {{nan, inf, -inf, 4}, "3 values not finite"}};
        for (const auto& c : cases) {
            // The plane is 2 by 2, so each case must list exactly four values.
            const Farray values(2, 2, c.values.data(), "values");
            DisplayRangeDialog d(values, std::nullopt);
            QCOMPARE(d.findChild<QLabel*>("nonFinite")->text(), QString(c.text));
            PixelSizeDialog properties(quvo::PixelSize{}, nullptr, &values);
            QCOMPARE(properties.findChild<QLabel*>("nonFinite")->text(), QString(c.text));
        }
    }

    // The test swaps the image under an open window, first for one that is finite throughout and
    // then for one with three holes, and compares screen and exported file element by element
    // after every change of the display.
    void valuesNotFiniteShowInAColourOfTheirOwn() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        // Bytes that are the values, but for a NaN and both infinities, whose bytes are 0.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const struct {
            QPoint at;
            float value;
        } holes[] = {{{2, 3}, nan}, {{5, 1}, inf}, {{7, 8}, -inf}};
        VBfns image(12, 10);
        for (int x = 0; x < 12; ++x)
            for (int y = 0; y < 10; ++y) {
                // y stays below 20, so no two elements share a byte, and the largest is 20 * 11 +
                // 9 = 229, which still fits. A pixel painted from the wrong element therefore
                // shows.
                const int b = 20 * x + y;
                image.setel(x, y, static_cast<unsigned char>(b), static_cast<float>(b), 0.0f, 0.0f);
            }
        // Copied before the holes are made. They replace the bytes 43, 101 and 148 by 0, the byte
        // that the finite element (0, 0) has as well, so the byte alone cannot tell a hole.
        const VBfns finite = image;
        for (const auto& h : holes)
            image.setel(h.at.x(), h.at.y(), 0, h.value, 0.0f, 0.0f);
        // A reference to the document's own image: assigning to it changes what the window shows
        // without opening another.
        VBfns& slot = view->GetDocument()->docimg.getmember(view->framehwnd);
        slot = finite;
        // Four screen pixels for one element, so that a sample at an element's centre keeps clear
        // of its neighbours.
        view->setScale({4, 1});
        view->ScrollToPosition(CPoint(0, 0));
        settle();
        // Each element's colour as painted now, rows top first.
        const auto painted = [view] {
            const QImage shot = grab(view);
            std::vector<quvo::Rgb> out;
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x) {
                    // The half steps aim at the middle of the element: at scale 4, column 3 covers
                    // 12 to 16 and is read at 3.5 * 4 = 14. clientPosOf gives widget coordinates,
                    // while the grabbed image counts device pixels, hence the factor.
                    const QPoint p = (view->clientPosOf(QPointF(x + 0.5, y + 0.5)) * shot.devicePixelRatio()).toPoint();
                    out.push_back(rgbAt(shot, p.x(), p.y()));
                }
            return out;
        };
        const auto grey = [](int b) { return quvo::colourTable(quvo::ColourMap::grey)[static_cast<std::size_t>(b)]; };
        // All finite: the bytes as ever.
        const std::vector<quvo::Rgb> before = painted();
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x)
                QCOMPARE(before[static_cast<std::size_t>(y * 12 + x)], grey(20 * x + y));

        // Where a picture holds them, what is not finite takes the colour of
        // its own, magenta by default, with a range or without one, and the
        // other pixels stay as they were; Export View writes what is shown.
        slot = image;
        // Assigning to the slot does not tell the view, so the repaint is asked for here; a null
        // sender leaves no view out.
        view->GetDocument()->UpdateAllViews(nullptr);
        QTemporaryDir dir;
        // QVERIFY and QCOMPARE return from the function they stand in, here the lambda, so after a
        // failure in it the test goes on to its next step. The name in what is both the file's
        // name and the failure message, so it differs from call to call and an earlier export
        // cannot be read by mistake.
        const auto check = [&](const QString& what, quvo::Rgb colour, const std::function<quvo::Rgb(int)>& shown) {
            const std::vector<quvo::Rgb> now = painted();
            CWinApp::SetFileDialogHook([&](const CWinApp::FileDialogRequest&, QString& chosen) {
                chosen = dir.filePath(what + ".png");
                return true;
            });
            QVERIFY(command(ID_FILE_EXPORT_VIEW));
            // The hook refers to what and dir, so it is taken away before the lambda ends.
            CWinApp::SetFileDialogHook({});
            const QImage exported(dir.filePath(what + ".png"));
            // One pixel for one element, although the window shows the image four times as large.
            QCOMPARE(exported.size(), QSize(12, 10));
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x) {
                    const bool hole = std::any_of(std::begin(holes), std::end(holes),
                                                  [&](const auto& h) { return h.at == QPoint(x, y); });
                    const quvo::Rgb want = hole ? colour : shown(20 * x + y);
                    QVERIFY2(now[static_cast<std::size_t>(y * 12 + x)] == want, qPrintable(what));
                    QVERIFY2(rgbAt(exported, x, y) == want, qPrintable(what));
                }
        };
        const quvo::Rgb magenta{255, 0, 255};
        check("plain", magenta, grey);
        QVERIFY(boxes().isEmpty());

        // The dialog's colour button chooses another, kept with the range.
        const quvo::Rgb teal{0, 200, 180};
        // Starts as black, so the comparison with magenta later proves that the answer has run.
        quvo::Rgb offered{};
        answerNext<DisplayRangeDialog>([&](DisplayRangeDialog* d) {
            // Read before the new colour is set, so it is the colour the dialog opened with.
            offered = d->nonFiniteColour();
            QVERIFY(d->findChild<QPushButton*>("nonFiniteColour"));
            d->setNonFiniteColour(teal);
            d->findChild<QLineEdit*>("minimum")->setText("0");
            // With 0 to 256 each of the 256 table entries covers one unit, so 43 still picks entry
            // 43 and the finite pixels must look as they did without a range.
            d->findChild<QLineEdit*>("maximum")->setText("256");
            d->accept();
        });
        QVERIFY(command(ID_IMAGE_DISPLAY_RANGE));
        settle();
        QCOMPARE(offered, magenta);
        // The colour travels with the accepted range into the view's look.
        QCOMPARE(view->look.nonFinite, teal);
        check("range", teal, grey);
        // A step of its own for undo, after the one that set the range and the colour.
        QVERIFY(command(mapCommand(quvo::ColourMap::inferno)));
        settle();
        check("inferno", teal, [](int b) { return quvo::colourTable(quvo::ColourMap::inferno)[static_cast<std::size_t>(b)]; });

        // Undone with the range it came with; the next dialog offers the window's colour.
        QVERIFY(command(ID_EDIT_UNDO));
        // The first undo took back inferno. This one takes back the range and teal together, as
        // both came from one accepted dialog.
        QVERIFY(command(ID_EDIT_UNDO));
        settle();
        QCOMPARE(view->look.nonFinite, magenta);
        QVERIFY(!view->look.range);
        check("undone", magenta, grey);
        // Brings back the range with its colour, while the map stays undone.
        QVERIFY(command(ID_EDIT_REDO));
        answerNext<DisplayRangeDialog>([&](DisplayRangeDialog* d) {
            offered = d->nonFiniteColour();
            // Rejected, since the dialog is opened just to see which colour it offers.
            d->reject();
        });
        QVERIFY(command(ID_IMAGE_DISPLAY_RANGE));
        QCOMPARE(offered, teal);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void colourBarTakesRoomBesideThePicture() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
        QMdiSubWindow* sub = frameOf(view)->subWindow();
        settle();
        // Measured before the bar appears, as the base for what the bar takes away.
        const QSize room = view->MaximumClientSize();
        const int frameWidth = sub->width();
        QVERIFY(room.width() >= 256);  // the whole picture in view

        QVERIFY(command(ID_VIEW_COLOUR_BAR));
        settle();
        ColourBar* bar = colourBarOf(view);
        QVERIFY(bar);
        // Beside the viewport, as tall as it, never over the picture.
        QVERIFY(bar->parentWidget() != area->viewport());
        const QRect vp = area->viewport()->geometry();
        // QRect::right() is the last column inside the rectangle, so one more is the first column
        // beside the viewport.
        QCOMPARE(bar->geometry().left(), vp.right() + 1);
        QCOMPARE(bar->geometry().top(), vp.top());
        QCOMPARE(bar->height(), vp.height());
        // An example for the width expected next: in a room of 270 a bar of 60 leaves 210, so the
        // frame grows by 256 - 210 = 46; in a room of 400 it leaves 340 and the frame keeps its
        // width.
        const int barWidth = bar->width();
        // The frame grew by what the picture needs, so it stays in full view.
        QCOMPARE(sub->width(), frameWidth + std::max(0, 256 - (room.width() - barWidth)));
        QVERIFY(view->MaximumClientSize().width() >= 256);

        // Maximized, Fit takes the narrower room into account.
        sub->showMaximized();
        settle();
        QCOMPARE(bar->geometry().left(), area->viewport()->geometry().right() + 1);
        // Put under the view's own handle, this image takes the place of the one shown, and at
        // 3000 columns it is meant to be wider than the window.
        view->GetDocument()->docimg.addmember(VBfns(3000, 200), getviewhwnd(view));
        view->Invalidate(FALSE);
        settle();
        // Scrolled to the end, the last column sits at the viewport's edge, by the bar.
        view->setScale({1, 1});
        // Deliberately past the last possible position, so the view stops at its own limit.
        view->ScrollToPosition(CPoint(3000, 0));
        settle();
        // Half a pixel inside the right edge is the last visible column. A scroll range that
        // ignored the bar would end before column 2999 came into view.
        QCOMPARE(view->elementAt(QPointF(area->viewport()->width() - 0.5, 1)).x(), 2999);
        view->zoomToFit();
        settle();
        const int fitted = static_cast<int>(view->DeviceTotalSize().cx);
        QVERIFY2(fitted <= view->MaximumClientSize().width(), qPrintable(QString::number(fitted)));
        // A maximum of 0 means there is nothing left to scroll, so the fit was made for the width
        // without the bar.
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);

        // Off, the room comes back.
        const int narrow = view->MaximumClientSize().width();
        QVERIFY(command(ID_VIEW_COLOUR_BAR));
        settle();
        QVERIFY(!colourBarOf(view));
        // The frame is maximized and keeps its size, so the viewport gains exactly the width of
        // the bar.
        QCOMPARE(view->MaximumClientSize().width(), narrow + barWidth);
    }

    void spectrumDisplayChangesPictureAndValueOnly() {
        QVERIFY(start());
        const UINT phase = ID_VIEW_SPECTRUM_MODE_FIRST + static_cast<UINT>(quvo::SpectrumMode::phase);
        // The first mode command is the log magnitude, the mode in which a spectrum opens.
        const UINT logMagnitude = ID_VIEW_SPECTRUM_MODE_FIRST;
        QVERIFY(!command(phase));  // not a spectrum
        QVERIFY(command(ID_TOOLS_FFT));
        settle();
        CQuvoView* spectrum = activeView();
        const VBfns& image = imageOf(spectrum);
        const QImage plain = grab(spectrum);
        const int X = image.getvbx();
        const int Y = image.getvby();

        // The mode's picture is an image of its own: asked for first.
        qputenv("QUVO_MAX_MEMORY", "1M");
        // The return value is left out of the check, as the refusal is read from the box that
        // follows.
        command(phase);
        // Removed before the first check, because a failing check returns at once and would leave
        // the limit in place for the tests after it.
        qunsetenv("QUVO_MAX_MEMORY");
        QCOMPARE(boxes().size(), qsizetype(1));
        QVERIFY2(boxes().front().contains("not enough memory"), qPrintable(boxes().front()));
        // A refused mode leaves the window in the one it had.
        QCOMPARE(spectrum->spectrumMode, quvo::SpectrumMode::logMagnitude);
        boxes().clear();

        QVERIFY(command(phase));
        settle();
        // Phase brings its own map, a cyclic one, so that -pi and pi, the same angle, meet in
        // similar colours.
        QCOMPARE(spectrum->look.map, quvo::ColourMap::twilight);
        const QImage shot = grab(spectrum);
        const quvo::DisplayRange range{-3.14159265358979323846, 3.14159265358979323846};
        // One point right of the centre, one far to its upper left and one just left of it. With X
        // = 256, columns 131, 10 and 123 come from plane columns 3, 138 and 251; X is added before
        // % because a negative operand would give a negative remainder.
        for (QPoint p : {QPoint(X / 2 + 3, Y / 2 + 1), QPoint(10, 20), QPoint(X / 2 - 5, Y / 2 + 7)}) {
            // Shown at p: the element p - (X/2, Y/2) of the uncentred complex plane.
            const FComplex z = image.getcomplex((p.x() - X / 2 + X) % X, (p.y() - Y / 2 + Y) % Y);
            const float value = std::atan2(z.im, z.re);
            const int i = quvo::displayIndex(value, range);
            QCOMPARE(rgbAt(shot, p.x(), p.y()), quvo::colourTable(quvo::ColourMap::twilight)[static_cast<std::size_t>(i)]);
            mouseMove(spectrum, p.x(), p.y());
            QVERIFY2(exactPane().find("  value ") != std::string::npos, exactPane().c_str());
            // The 6 skips "value ", and stod stops at the first character that is not part of a
            // number, so the rest of the pane does no harm.
            QVERIFY2(std::abs(std::stod(exactPane().substr(exactPane().find("value ") + 6)) - value) < 1e-5,
                     exactPane().c_str());
            // The parts are floats and are written by shortest(), so the pane must show them in
            // full and not rounded.
            const std::string complexText = "complex (" + shortest(z.re) + ", " + shortest(z.im) + ")";
            QVERIFY2(exactPane().find(complexText) != std::string::npos, exactPane().c_str());
        }
        // The values themselves are untouched, and the log magnitude gives back today's picture.
        QCOMPARE(imageOf(spectrum).getfreq(), 1);
        QVERIFY(command(logMagnitude));
        settle();
        QCOMPARE(spectrum->look.map, quvo::ColourMap::grey);
        // The range that phase brought has to leave with it, or the log magnitude would be shown
        // through -pi to pi.
        QVERIFY(!spectrum->look.range);
        QCOMPARE(grab(spectrum), plain);
        mouseMove(spectrum, X / 2, Y / 2);
        // The complex value is part of the readout in this mode too, and not a feature of phase.
        QVERIFY2(exactPane().find("complex (") != std::string::npos, exactPane().c_str());
    }

    void scaleBarHasARoundLengthAtEveryScale() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        QVERIFY(!command(ID_VIEW_SCALE_BAR));  // no pixel size yet
        // A size that is not round itself, so a round length rarely falls on whole pixels.
        QVERIFY(setPixelSize("0.3", "0.3", "nm"));
        QVERIFY(command(ID_VIEW_SCALE_BAR));
        // The bar is judged at three scales, with a zoom step between them.
        for (int step = 0; step < 3; ++step) {
            settle();
            // Looked up afresh at each scale, so the test does not depend on the same widget
            // surviving the zoom.
            auto* bar = view->GetWidget()->findChild<ScaleBar*>("scaleBar");
            QVERIFY(bar);
            const QStringList parts = bar->label().split(' ');
            QCOMPARE(parts.size(), 2);
            QCOMPARE(parts[1], QString("nm"));
            const double length = parts[0].toDouble();
            // Rounding a length that is already round changes nothing, so equality shows the label
            // to be a round one.
            QCOMPARE(quvo::roundLength(length), length);
            const ViewScale s = view->scale();
            // Length over pixel size gives image pixels, and the scale turns them into screen
            // pixels: 20 nm at scale 1 is 66.7, which a bar of 67 meets within the half pixel
            // allowed.
            const double expected = length / 0.3 * s.num / s.den;
            QVERIFY2(std::abs(bar->barPixels() - expected) <= 0.5, qPrintable(bar->label()));
            // At most a quarter of the window, except in windows narrower than 160 pixels, where
            // the limit stays at 40.
            QVERIFY(bar->barPixels() > 0 && bar->barPixels() <= std::max(view->GetWidget()->width() / 4, 40));
            view->zoomIn();
        }
        QVERIFY(command(ID_VIEW_SCALE_BAR));
        settle();
        QVERIFY(!view->GetWidget()->findChild<ScaleBar*>("scaleBar"));
    }

    void imageMenuHasItsEntries() {
        QVERIFY(start());
        QMenuBar* bar = mainFrame()->mainWindow()->menuBar();
        QMenu* image = nullptr;
        // Menus are found by their full text, with the & that marks the shortcut letter, so a
        // changed shortcut fails here as well.
        for (QAction* a : bar->actions())
            if (a->text() == "&Image")
                image = a->menu();
        QVERIFY(image);
        QStringList entries;
        for (QAction* a : image->actions())
            entries << a->text();
        QVERIFY(entries.contains("&Display Range..."));
        QVERIFY(entries.contains("Colour &Map"));
        QVERIFY(entries.contains("&Properties..."));
        // Found through its command and not in the Image menu, so this checks the entry's text and
        // says nothing about where it sits.
        QCOMPARE(mainFrame()->commandAction(ID_VIEW_COLOUR_BAR)->text(), QString("Colour &Bar"));
    }
};

int main(int argc, char** argv) { return runWorkbenchTests<DisplayWorkbenchTest>(argc, argv); }

#include "display_workbench_test.moc"
