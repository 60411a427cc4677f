// The workbench as a user meets it: start-up, captions, what the views show,
// the status-bar readouts, files, frames and the derived-image commands.
#include "workbench_support.h"

#include "file_formats.h"
#include "image_export.h"
#include "image_import.h"
#include "msgbox.h"
#include "test_env.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QTimer>
#include <QPrintPreviewWidget>
#include <QPrintPreviewDialog>
#include <QMenuBar>
#include <QMimeData>
#include <QDropEvent>
#include <QScrollBar>
#include <QUrl>
#include <QPrinter>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace wb;

// The name these tests have always used for it.
using DialogAnswer = FileDialogAnswer;

namespace {

// The file dialogs' folders and filters kept from earlier tests are forgotten.
void forgetFileDialogs() {
    // Removing a group name drops every key below it, such as "File Dialogs/export/Folder". The
    // settings outlive the process, so without this an earlier run could decide the folder a
    // dialog starts in.
    QSettings("Local AppWizard-Generated Applications", theApp.settingsApplication()).remove("File Dialogs");
}

// Reads the top-level titles with their mnemonic ampersands still in place, so callers compare
// with "&Tools" and "Fi&lter" rather than the text seen on screen.
QStringList menuTitles() {
    QStringList titles;
    for (QAction* a : mainFrame()->mainWindow()->menuBar()->actions())
        titles << a->text();
    return titles;
}

}  // namespace

// Each private slot is a test that Qt Test calls by name, once per table row where a slot of the
// same name plus _data fills one. theApp is a single global shared by them, so a test calls
// start() itself and cleanup() ends the run. Images are looked up in a document's docimg by the
// handle of the frame that shows them, and the expectations are checked against that registry, the
// painted view, the status panes or the recorded boxes.
class WorkbenchTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row. The box list and the mail launcher are
    // process-wide, so what one test leaves there would otherwise be seen by the next.
    void init() {
        boxes().clear();
        CDocument::SetMailLauncher({});
    }
    // Runs after every row, also when a failed check has returned early from the test, so the next
    // start() does not meet a workbench still open. Hooks that a test sets directly refer to its
    // local variables, hence they are dropped here.
    void cleanup() {
        stop();
        CWinApp::SetFileDialogHook({});
    }

    void startsWithTheTestPattern() {
        QVERIFY(start());
        QCOMPARE(frames().size(), std::size_t(1));
        QCOMPARE(theApp.GetOpenDocumentCount(), 1);
        CQuvoView* view = viewOf(frames().front());
        // Painted before the captions are compared, because drawing a view is one of the things
        // that sets them; the printing test relies on the same effect.
        const QImage shot = grab(view);
        QCOMPARE(caption(frames().front()), std::string("Empty (Test Pattern)"));
        QCOMPARE(caption(mainFrame()), std::string("Oskvar"));
        // The generated pattern has no file, yet its document belongs to the bitmap template,
        // which also decides the menu checked next.
        QCOMPARE(view->GetDocument()->GetDocTemplate()->GetResourceID(), IDR_BMPTYPE);
        QCOMPARE(menuTitles(), QStringList({"&File", "&Edit", "&View", "&Window", "&Tools", "&Help", "&Special", "Fi&lter", "&Analyze", "&Image"}));
        // The disc: dark centre pixel, bright ring around it, 2 per pixel fall-off.
        const struct {
            int x, y, value;
        } cases[] = {{0, 0, 0},   {128, 0, 0},   {0, 128, 0}, {128, 128, 0}, {129, 128, 254},
                     {127, 127, 254}, {128, 1, 2}, {1, 128, 2}, {128, 255, 2}, {100, 100, 178}};
        // The values fit 256 - 2d, with d the distance from (128, 128) cut to a whole number.
        // (100, 100) is 39.6 away, so d = 39 and the level is 256 - 78 = 178; (128, 1) is 127 away
        // and gives 2. At the centre 256 does not fit a byte and leaves 0, and from a distance of
        // 128 on the picture is black.
        for (const auto& c : cases)
            QVERIFY2(grey(shot, c.x, c.y) == c.value, qPrintable(QStringLiteral("(%1,%2)").arg(c.x).arg(c.y)));
        // Outside the 256 x 256 image the view shows its background.
        if (shot.width() > 260)
            QCOMPARE(shot.pixelColor(258, 10), view->GetWidget()->palette().color(QPalette::Base));
        QCOMPARE(view->imgx, 256);
        QCOMPARE(view->imgy, 256);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void opensTheFileNamedOnTheCommandLine() {
        QVERIFY(start({fixture("bmpsuite/g/rgb24.bmp")}));
        QCOMPARE(frames().size(), std::size_t(1));
        CQuvoView* view = viewOf(frames().front());
        const QImage shot = grab(view);
        QCOMPARE(caption(frames().front()), std::string("rgb24.bmp"));
        QCOMPARE(view->imgx, 127);
        QCOMPARE(view->imgy, 64);
        // Colours were averaged to grey; the picture is not flat.
        QSet<int> levels;
        // Every fourth row and column gives 16 x 32 = 512 samples. grey() returns -1 for a
        // coloured pixel, so g >= 0 shows that no channel differs, and more than 8 distinct levels
        // show that real picture data arrived.
        for (int y = 0; y < 64; y += 4)
            for (int x = 0; x < 127; x += 4) {
                const int g = grey(shot, x, y);
                QVERIFY(g >= 0);
                levels.insert(g);
            }
        QVERIFY(levels.size() > 8);
        QVERIFY(theApp.GetRecentFiles().size() >= 1);
        // The list holds absolute paths, so the fixture's path is made absolute before comparing;
        // it may be given relative to the working folder.
        QCOMPARE(QString::fromStdString(theApp.GetRecentFiles().front()),
                 QFileInfo(QString::fromStdString(fixture("bmpsuite/g/rgb24.bmp"))).absoluteFilePath());
    }

    void imgDocumentsGetTheBitmapMenu() {
        QTemporaryDir dir;
        const QString img = dir.filePath("flat.img");
        // 64 * 64 = 4096 bare bytes without a header, so the size has to come from flat.inf, the
        // side file with the same base name.
        writeFile(img, QByteArray(64 * 64, char(77)));
        writeFile(dir.filePath("flat.inf"), "64\n64\n1\n");
        QVERIFY(start({img.toStdString()}));
        grab(viewOf(frames().front()));
        QCOMPARE(caption(frames().front()), std::string("flat.img"));
        QCOMPARE(viewOf(frames().front())->GetDocument()->GetDocTemplate()->GetResourceID(), IDR_IMGTYPE);
        QVERIFY(menuTitles().contains("&Tools"));
        QVERIFY(menuTitles().contains("&Special"));
        // Byte 77 is expected on screen unchanged, which shows that an .img is drawn without any
        // rescaling of its levels.
        QCOMPARE(grey(grab(viewOf(frames().front())), 10, 10), 77);
    }

    void filesThatFailToLoadStillOpen_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("readerBox");
        // The reader's box names the kind of failure only: an unknown extension has its own text,
        // while the three damaged bitmaps share one, whatever is wrong inside them.
        QTest::newRow("unsupported type") << "picture.qvw" << "VBfns::openfile: unsupported filetype";
        QTest::newRow("malformed bmp") << "bmpsuite/b/badbitcount.bmp" << "VBfns::openfile: bad bmp file";
        QTest::newRow("truncated bmp") << "bmpsuite/b/shortfile.bmp" << "VBfns::openfile: bad bmp file";
        QTest::newRow("huge header") << "bmpsuite/b/reallybig.bmp" << "VBfns::openfile: bad bmp file";
    }
    void filesThatFailToLoadStillOpen() {
        QFETCH(QString, file);
        QFETCH(QString, readerBox);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QFileInfo(file).fileName()).toStdString();
        if (file.endsWith(".qvw"))
            writeFile(QString::fromStdString(path), "not an image");
        else
            QVERIFY(QFile::copy(QString::fromStdString(fixture(file.toStdString())), QString::fromStdString(path)));
        // Kept to prove later that the file is byte for byte the same. The test works on a file in
        // its own folder, so neither the fixtures nor the final file count are affected by other
        // files.
        const QByteArray before = readFile(QString::fromStdString(path));
        QVERIFY(start({path}));
        QCOMPARE(frames().size(), std::size_t(1));
        CQuvoView* view = viewOf(frames().front());
        grab(view);
        QCOMPARE(caption(frames().front()), QFileInfo(QString::fromStdString(path)).fileName().toStdString());
        QCOMPARE(view->imgx, 2);
        QCOMPARE(view->imgy, 2);
        // Only membership is checked, since the reader may add a box of its own: badbitcount.bmp
        // also brings the message about 24-bit uncompressed files.
        QVERIFY2(boxes().contains(readerBox), qPrintable(boxes().join(" | ")));

        // The empty image never goes over the file: Save asks for a name (a
        // cancel writes nothing), and the refused file itself is refused.
        boxes().clear();
        DialogAnswer answer;
        // answer.path is still empty, so the hook reports a cancelled dialog; the request itself
        // is recorded all the same.
        QVERIFY(command(ID_FILE_SAVE));
        QVERIFY(answer.asked);
        QCOMPARE(answer.seen.open, false);
        // The dialog must not propose the unreadable file, or accepting the proposal would aim the
        // 2 x 2 image at it.
        QVERIFY(answer.seen.fileName != QString::fromStdString(path));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
        answer.path = QString::fromStdString(path);
        // Now the user picks the unreadable file by hand. The command still counts as handled; the
        // refusal shows in the one box and in the unchanged bytes.
        QVERIFY(command(ID_FILE_SAVE));
        QCOMPARE(boxes().size(), 1);
        QVERIFY2(boxes().front().contains("could not be read"), qPrintable(boxes().front()));
        QCOMPARE(readFile(QString::fromStdString(path)), before);
        // Hidden files are counted too, so a temporary file left behind by either attempt would
        // make this 2.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void aMissingFileEndsTheStartWithAReason() {
        // InitInstance itself fails here, unlike for a file that exists but cannot be decoded,
        // which opens with a 2 x 2 image. cleanup() therefore also runs stop() after a start that
        // did not succeed.
        QVERIFY(!start({"/nonexistent/folder/none.bmp"}));
        QCOMPARE(boxes().size(), 1);
        QVERIFY2(boxes().front().contains("none.bmp"), qPrintable(boxes().front()));
        QCOMPARE(theApp.GetOpenDocumentCount(), 0);
    }

    // File > New and Ctrl+N open a new document with the test pattern, as
    // the start does.
    void newOpensATestPatternDocument() {
        QVERIFY(start());
        QVERIFY(command(ID_FILE_NEW));
        settle();
        // One document from the start and one from the command; the shortcut below makes the
        // third.
        QCOMPARE(theApp.GetOpenDocumentCount(), 2);
        QCOMPARE(frames().size(), std::size_t(2));
        // The key goes to the main window rather than through command(), so this covers the
        // shortcut's binding and not just the handler.
        QTest::keyClick(mainFrame()->mainWindow(), Qt::Key_N, Qt::ControlModifier);
        settle();
        QCOMPARE(theApp.GetOpenDocumentCount(), 3);
        CQuvoView* view = activeView();
        QVERIFY(view);
        QCOMPARE(caption(frameOf(view)), std::string("Empty (Test Pattern)"));
        const VBfns pattern = makeTestPattern();
        // getviewhwnd() gives the key under which the view's image is registered, that of its
        // child frame.
        const VBfns& shown = view->GetDocument()->docimg.getmember(getviewhwnd(view));
        QCOMPARE(shown.getvbx(), 256);
        // The whole 256 x 256 byte plane, 65536 bytes, is compared with a freshly made pattern, so
        // a single differing element fails the test.
        QCOMPARE(std::memcmp(shown.byteplane().data(), pattern.byteplane().data(), 256 * 256), 0);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void openOffersTheTemplateFilters() {
        QVERIFY(start());
        DialogAnswer answer;
        answer.path = QString::fromStdString(fixture("bmpsuite/g/rgb24.bmp"));
        QVERIFY(command(ID_FILE_OPEN));
        QVERIFY(answer.asked);
        // One entry for each document template, in this order, with the catch-all last. Another
        // template or a changed order shows up here.
        QCOMPARE(answer.seen.filters, QStringList({"Bitmap Files (*.bmp)", "Img Files (*.img)",
                                                  "Quvo Files (*.qvw)", "All Files (*.*)"}));
        // The test pattern from the start stays open beside the chosen file, hence 2.
        QCOMPARE(theApp.GetOpenDocumentCount(), 2);
        grab(activeView());
        QCOMPARE(caption(frameOf(activeView())), std::string("rgb24.bmp"));
        // Opening it again brings the open document forward.
        QVERIFY(command(ID_FILE_OPEN));
        // The hook answers with the same path again. A count of 3 would mean that the same file
        // had been loaded twice.
        QCOMPARE(theApp.GetOpenDocumentCount(), 2);
    }

    void statusPanes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("value");
        QTest::addColumn<QStringList>("texts");
        // Numbers are printed as %6.3g after the label: 12 is padded on the left to six
        // characters, giving "x=    12".
        QTest::newRow("x/y") << 0 << 12.f << 3.f << 254.f << QStringList{"x=    12", "y=     3", "(x,y)=   254"};
        QTest::newRow("u/v") << 1 << -64.f << 5.f << 1.5f << QStringList{"u=   -64", "v=     5", "|u,v|=   1.5"};
        // Six is a minimum width, not a limit. 0.000123 has a decimal exponent of -4, which %g
        // still writes in fixed notation, so the text grows to eight characters.
        QTest::newRow("small") << 0 << 0.000123f << 0.f << 0.f << QStringList{"x=0.000123", "y=     0", "(x,y)=     0"};
        // Three significant digits cannot hold 1234567 in fixed notation, so %g switches to
        // 1.23e+06.
        QTest::newRow("large") << 0 << 1234567.f << 1.f << -3.f << QStringList{"x=1.23e+06", "y=     1", "(x,y)=    -3"};
        // Any mode besides 0 and 1 blanks the panes, and a blank pane holds one space rather than
        // an empty string.
        QTest::newRow("outside") << -1 << 1.f << 1.f << 1.f << QStringList{" ", " ", " "};
        QTest::newRow("other mode") << 7 << 1.f << 1.f << 1.f << QStringList{" ", " ", " "};
    }
    void statusPanes() {
        QFETCH(int, mode);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(float, value);
        QFETCH(QStringList, texts);
        QVERIFY(start());
        CMainFrame* main = mainFrame();
        // The readout fields are written directly in place of a pointer move, so the formatting is
        // tested apart from the hit testing. pane() then runs the idle update that turns them into
        // text.
        main->posmode = mode;
        main->posx = x;
        main->posy = y;
        main->posval = value;
        // The readouts are in panes 1 to 3, one above the index into texts.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(QString::fromStdString(pane(i + 1)), texts[i]);
    }

    void panesAreBlankUntilThePointerMoves() {
        // Nothing has moved the pointer yet, so the mode must start out as one that shows no
        // readout; a start in mode 0 would show the position 0, 0.
        QVERIFY(start());
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(pane(i), std::string(" "));
    }

    void pointerReadout() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        grab(view);
        // The view is unscrolled and at 1:1, so client position (10, 20) is also image element
        // (10, 20).
        mouseMove(view, 10, 20);
        QCOMPARE(pane(1), std::string("x=    10"));
        QCOMPARE(pane(2), std::string("y=    20"));
        // The expected text is built from the registered image's real plane with the pane's own
        // format, so the test does not depend on knowing the pattern's value there.
        const float v = view->GetDocument()->docimg.getmember(frameOf(view)->GetSafeHwnd()).getreal(10, 20);
        char expected[64];
        std::snprintf(expected, sizeof expected, "(x,y)=%6.3g", static_cast<double>(v));
        QCOMPARE(pane(3), std::string(expected));
        // Right of the image: blank panes.
        view->GetWidget()->parentWidget()->resize(400, 400);
        // The resize has to be delivered before the pointer moves. With 400 pixels asked for, x =
        // 300 can lie within the window and yet beyond the image's 256 columns.
        settle();
        mouseMove(view, 300, 20);
        QCOMPARE(pane(1), std::string(" "));
        QCOMPARE(pane(3), std::string(" "));
    }

    void derivedCaptionsAndSpectrumReadout() {
        QVERIFY(start());
        CQuvoView* source = activeView();
        grab(source);
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        QVERIFY(spectrum != source);
        grab(spectrum);
        QCOMPARE(caption(frameOf(spectrum)), std::string("Empty (Test Pattern):FFT"));
        // Spectrum coordinates count from the centre: u = x - 128 and v = y - 128. The centre
        // reads 0, 0, and the corner (0, 255) below reads -128 and 127.
        mouseMove(spectrum, 128, 128);
        QCOMPARE(pane(1), std::string("u=     0"));
        QCOMPARE(pane(2), std::string("v=     0"));
        mouseMove(spectrum, 0, 255);
        QCOMPARE(pane(1), std::string("u=  -128"));
        QCOMPARE(pane(2), std::string("v=   127"));
        QVERIFY(command(ID_TOOLS_IFT));
        CQuvoView* inverse = activeView();
        grab(inverse);
        // Each command appends its suffix to the caption of the window it was run on, so the chain
        // of operations can be read from the title.
        QCOMPARE(caption(frameOf(inverse)), std::string("Empty (Test Pattern):FFT:IFT"));
        mouseMove(inverse, 5, 6);
        // The inverse is an ordinary image again: the label goes back from u to x and the origin
        // from the centre to the corner.
        QCOMPARE(pane(1), std::string("x=     5"));
        // Three frames but a single document: derived images are registered in the document of
        // their source.
        QCOMPARE(frames().size(), std::size_t(3));
        QCOMPARE(theApp.GetOpenDocumentCount(), 1);
    }

    void everyCommandOpensItsFrame_data() {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("colour");
        QTest::newRow("Cohere1") << ID_SPECIAL_COHERE1 << ":Cohere1" << 0;
        QTest::newRow("Cohere2") << ID_SPECIAL_COHERE2 << ":Cohere2" << 0;
        QTest::newRow("smooth") << ID_SPECIAL_SMOOTH3X3 << ":smooth3x3" << 0;
        // Color1 is the one command here whose view is drawn in colour, so only its row expects
        // colorflag 1.
        QTest::newRow("Color1") << ID_SPECIAL_COLOR1 << ":Color1" << 1;
        QTest::newRow("ZOOM") << ID_TOOLS_ZOOM << ":Zoom" << 0;
    }
    void everyCommandOpensItsFrame() {
        QFETCH(uint, id);
        QFETCH(QString, suffix);
        QFETCH(int, colour);
        QVERIFY(start());
        grab(activeView());
        QVERIFY(command(id));
        CQuvoView* result = activeView();
        grab(result);
        QCOMPARE(QString::fromStdString(caption(frameOf(result))), "Empty (Test Pattern)" + suffix);
        QCOMPARE(result->colorflag, colour);
        // The result has to be registered under the new frame's own handle; a frame without an
        // entry in docimg has nothing to draw.
        QVERIFY(result->GetDocument()->docimg.findmember(frameOf(result)->GetSafeHwnd()) != nullptr);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    // While a command computes, the cursor is busy and the status bar says
    // what runs; afterwards both are as before. The registered result is the
    // container operation's own, to the bit.
    void commandsSayWhatTheyDoAndRegisterTheResultWhole_data() {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QString>("doing");
        QTest::addColumn<bool>("onSpectrum");
        QTest::newRow("FFT") << ID_TOOLS_FFT << "Computing FFT..." << false;
        // IFT is run on a spectrum, so its row first makes one with FFT and takes that as the
        // source.
        QTest::newRow("IFT") << ID_TOOLS_IFT << "Computing IFT..." << true;
        QTest::newRow("Color1") << ID_SPECIAL_COLOR1 << "Computing Color1..." << false;
        QTest::newRow("smooth") << ID_SPECIAL_SMOOTH3X3 << "Computing smooth3x3..." << false;
    }
    void commandsSayWhatTheyDoAndRegisterTheResultWhole() {
        QFETCH(uint, id);
        QFETCH(QString, doing);
        QFETCH(bool, onSpectrum);
        QVERIFY(start());
        grab(activeView());
        if (onSpectrum) {
            QVERIFY(command(ID_TOOLS_FFT));
            grab(activeView());
        }
        CQuvoView* sourceView = activeView();
        // A separate object rather than a reference into the registry, so that the expected result
        // below is computed from the image as it was before the command ran.
        const VBfns source = sourceView->GetDocument()->docimg.getmember(frameOf(sourceView)->GetSafeHwnd());
        QStatusBar* bar = mainFrame()->statusbar.statusBar();
        // Watches the status bar from inside the command. The message and the busy cursor are gone
        // once command() returns, so they have to be sampled while the bar is being painted.
        struct Seen : QObject {
            QStatusBar* bar;
            QStringList messages;
            bool busy = false;
            // Qt removes an event filter when the filtering object is destroyed, so nothing points
            // at this local once the test ends.
            explicit Seen(QStatusBar* b) : bar(b) { b->installEventFilter(this); }
            bool eventFilter(QObject*, QEvent* e) override {
                // Sampling on paint events, and not when the message is set, shows that the text
                // really reached the screen during the computation.
                if (e->type() == QEvent::Paint && !bar->currentMessage().isEmpty()) {
                    messages << bar->currentMessage();
                    // The command computes off the interface thread: the arrow with a busy mark.
                    busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
                }
                // Returning false lets the bar handle the event as usual; true would swallow the
                // paint and leave the bar blank.
                return false;
            }
        } seen(bar);
        QVERIFY(command(id));
        // The bar repaints while the command computes; it says the same throughout.
        seen.messages.removeDuplicates();
        // Repeated paints of one text collapse into one entry, so the comparison fails when the
        // text never appeared as well as when a second text did.
        QCOMPARE(seen.messages, QStringList{doing});
        QVERIFY(seen.busy);
        QVERIFY(bar->currentMessage().isEmpty());
        QVERIFY(!QApplication::overrideCursor());

        CQuvoView* resultView = activeView();
        grab(resultView);
        const VBfns* result = resultView->GetDocument()->docimg.findmember(frameOf(resultView)->GetSafeHwnd());
        QVERIFY(result);
        // The container's own operation on the copied source is the reference. The last branch
        // stands for smooth3x3, the remaining row of the table.
        const VBfns expected = id == ID_TOOLS_FFT ? source.fft()
                               : id == ID_TOOLS_IFT ? source.ifft()
                               : id == ID_SPECIAL_COLOR1 ? source.rice4()
                                                         : source.smooth3x3();
        QCOMPARE(result->getvbx(), expected.getvbx());
        QCOMPARE(result->getvby(), expected.getvby());
        QCOMPARE(result->getfreq(), expected.getfreq());
        QCOMPARE(QByteArray(result->getname()), QByteArray(expected.getname()));
        // Widened before multiplying, so the product is formed in size_t and not in int.
        const std::size_t n = static_cast<std::size_t>(expected.getvbx()) * expected.getvby();
        QVERIFY(std::memcmp(result->byteplane().data(), expected.byteplane().data(), n) == 0);
        // Compared as bytes because the claim is equality to the bit: == would accept -0 for 0 and
        // reject two identical NaNs.
        QVERIFY(std::memcmp(result->realplane().data(), expected.realplane().data(), n * sizeof(float)) == 0);
        // The real and imaginary parts are compared one by one, so that nothing in FComplex
        // besides these two floats can influence the result.
        for (std::size_t k = 0; k < n; ++k) {
            const FComplex& a = result->complexplane().data()[k];
            const FComplex& b = expected.complexplane().data()[k];
            QVERIFY(std::memcmp(&a.re, &b.re, sizeof(float)) == 0 && std::memcmp(&a.im, &b.im, sizeof(float)) == 0);
        }
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void longCaptionsAreCutBeforeTheSuffix() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        grab(view);
        // 250 characters are more than a derived caption keeps: the expected title has the first
        // 199 and then ":FFT", 203 in all. The cut comes before the suffix, so the operation stays
        // readable however long the source's name is.
        const std::string longTitle(250, 'a');
        view->SetViewTitle(longTitle.c_str());
        grab(view);
        QVERIFY(command(ID_TOOLS_FFT));
        grab(activeView());
        QCOMPARE(caption(frameOf(activeView())), std::string(199, 'a') + ":FFT");
    }

    void doubleClickZoom() {
        QVERIFY(start());
        CQuvoView* source = activeView();
        grab(source);
        // Before ZOOM a double click changes nothing.
        doubleClick(source, 10, 10);
        // No zoom frame has been linked to this view yet, so there is nothing for a double click
        // to fill.
        QCOMPARE(frames().size(), std::size_t(1));
        QVERIFY(command(ID_TOOLS_ZOOM));
        CQuvoView* zoomView = activeView();
        const int zoomHandle = frameOf(zoomView)->GetSafeHwnd();
        // The command leaves the new frame's handle in the source view's zoomhwnd; this is how a
        // later double click finds the image to rebuild.
        QCOMPARE(source->zoomhwnd, zoomHandle);
        CQuvoDoc* doc = source->GetDocument();
        // Until the first double click the zoom holds a 2 x 2 image only, so a width of 2 serves
        // here and in the spectrum test as the sign of "not built yet".
        QCOMPARE(doc->docimg.findmember(zoomHandle)->getvbx(), 2);
        doubleClick(source, 10, 10);
        const VBfns* zoom = doc->docimg.findmember(zoomHandle);
        QVERIFY(zoom);
        // A zoom shows 64 x 64 source elements, each enlarged to 4 x 4 pixels, hence 256.
        QCOMPARE(zoom->getvbx(), 256);
        const VBfns& pattern = doc->docimg.getmember(frameOf(source)->GetSafeHwnd());
        // The centre moved to (32, 32): the zoom shows source rows and columns 0 to 63.
        for (int i : {0, 17, 63})
            for (int j : {0, 40, 63})
                QCOMPARE(zoom->getbyte(4 * i + 3, 4 * j + 1), pattern.getbyte(i, j));
        const QImage shot = grab(zoomView);
        // Pixel (160, 200) of the zoom belongs to source element (160 / 4, 200 / 4) = (40, 50), as
        // the zoom starts at source column and row 0.
        QCOMPARE(grey(shot, 4 * 40, 4 * 50), pattern.getbyte(40, 50));
        // A zoom of a Color1 frame draws in colour.
        boxes().clear();
        QVERIFY(mainFrame()->ExecuteCommand(ID_WINDOW_CASCADE));
        // Commands act on the active view, which is the zoom by now, so the source is brought back
        // first.
        mainFrame()->MDIActivate(frameOf(source));
        QVERIFY(command(ID_SPECIAL_COLOR1));
        CQuvoView* colour = activeView();
        grab(colour);
        QVERIFY(command(ID_TOOLS_ZOOM));
        CQuvoView* colourZoom = activeView();
        // The zoom takes over the colour flag of the view it was opened from.
        QCOMPARE(colourZoom->colorflag, 1);
        doubleClick(colour, 128, 128);
        const QImage colourShot = grab(colourZoom);
        bool sawColour = false;
        for (int y = 0; y < 256 && !sawColour; y += 4)
            for (int x = 0; x < 256 && !sawColour; x += 4)
                sawColour = grey(colourShot, x, y) < 0;
        // grey() is negative where the channels differ. Every fourth pixel is enough, since one
        // element covers 4 x 4 of them, and the search stops at the first coloured one.
        QVERIFY(sawColour);
    }

    void zoomWindowsStayInsideTheSource_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::newRow("top left") << 10 << 10 << 0 << 0;
        // The zoom covers 64 elements centred on the click, so its left edge is x - 32 kept within
        // 0 and 256 - 64 = 192. Here 250 - 32 = 218 becomes 192 and 5 - 32 = -27 becomes 0; in the
        // next row 128 gives 96 and 140 gives 108.
        QTest::newRow("top right") << 250 << 5 << 192 << 0;
        QTest::newRow("middle") << 128 << 140 << 96 << 108;
        QTest::newRow("bottom right edge") << 255 << 255 << 192 << 192;
    }
    void zoomWindowsStayInsideTheSource() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, left);
        QFETCH(int, top);
        QVERIFY(start());
        CQuvoView* source = activeView();
        grab(source);
        QVERIFY(command(ID_TOOLS_ZOOM));
        // The handle is read from the source view, which the command has linked to the new zoom
        // frame.
        const int zoomHandle = source->zoomhwnd;
        doubleClick(source, x, y);
        CQuvoDoc* doc = source->GetDocument();
        const VBfns& pattern = doc->docimg.getmember(frameOf(source)->GetSafeHwnd());
        const VBfns* zoom = doc->docimg.findmember(zoomHandle);
        QVERIFY(zoom && zoom->getvbx() == 256 && zoom->getvby() == 256);
        // 63 is a multiple of both 9 and 7, so the first and the last row and column of the zoom
        // are reached. The two values of k pick opposite corners of each 4 x 4 block, (0, 3) and
        // (3, 0), so a block shifted by one pixel is noticed.
        for (int i = 0; i < 64; i += 9)
            for (int j = 0; j < 64; j += 7)
                for (int k : {0, 3})
                    QCOMPARE(zoom->getreal(4 * i + k, 4 * j + 3 - k), pattern.getreal(left + i, top + j));
        // The enlargement counts as a plain image even when its source is a spectrum, which is
        // what makes its readout use x and y.
        QCOMPARE(zoom->getfreq(), 0);
    }

    void zoomOfASpectrumReadsInXY() {
        QVERIFY(start());
        grab(activeView());
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* spectrum = activeView();
        grab(spectrum);
        QVERIFY(command(ID_TOOLS_ZOOM));
        CQuvoView* zoomView = activeView();
        grab(zoomView);
        // A double click outside the image rebuilds nothing but repaints.
        spectrum->GetParentFrame()->GetWidget()->resize(400, 400);
        // The window is first made larger than the image, so that x = 300 can lie in the view but
        // outside the 256 columns.
        settle();
        doubleClick(spectrum, 300, 10);
        // Still the initial 2 x 2 image: the click outside did not build a zoom.
        QCOMPARE(spectrum->GetDocument()->docimg.findmember(frameOf(zoomView)->GetSafeHwnd())->getvbx(), 2);
        doubleClick(spectrum, 128, 128);
        grab(zoomView);
        // The click at 128 put the zoom's left and top edge at 128 - 32 = 96. Position (129, 130)
        // in the zoom falls into block 129 / 4 = 32 and 130 / 4 = 32, which is source element 96 +
        // 32 = 128 on both axes.
        mouseMove(zoomView, 4 * 32 + 1, 4 * 32 + 2);
        // The position shown is the zoom's own, 129, while the value compared below comes from the
        // spectrum's element (128, 128).
        QCOMPARE(pane(1), std::string("x=   129"));
        const float magnitude = spectrum->GetDocument()->docimg.getmember(frameOf(spectrum)->GetSafeHwnd()).getreal(128, 128);
        QCOMPARE(mainFrame()->posval, magnitude);
        QCOMPARE(mainFrame()->posmode, 0);
    }

    void twoTransformsOfOneSourceAreIndependent() {
        QVERIFY(start());
        CQuvoView* source = activeView();
        grab(source);
        QVERIFY(command(ID_TOOLS_FFT));
        CMDIChildWnd* a = frameOf(activeView());
        // The first FFT became the active window; without this step the second command would
        // transform the spectrum instead of the pattern.
        mainFrame()->MDIActivate(frameOf(source));
        QVERIFY(command(ID_TOOLS_FFT));
        CMDIChildWnd* b = frameOf(activeView());
        grab(viewOf(a));
        grab(viewOf(b));
        QCOMPARE(caption(a), caption(b));
        CQuvoDoc* doc = source->GetDocument();
        // The captions are equal, so they cannot tell the two apart. The frame handles can, and
        // each leads to an image object of its own.
        QVERIFY(doc->docimg.findmember(a->GetSafeHwnd()) != doc->docimg.findmember(b->GetSafeHwnd()));
        // A pointer over a frame that has not painted yet reads its registered image only.
        mainFrame()->MDIActivate(frameOf(source));
        QVERIFY(command(ID_TOOLS_IFT));
        CQuvoView* fresh = activeView();
        // Moved over the view without a grab() before it, since the readout must work from the
        // registered image and not from state that only a paint sets up.
        mouseMove(fresh, 3, 3);
        QCOMPARE(mainFrame()->posmode, 0);
        QCOMPARE(pane(1), std::string("x=     3"));
    }

    void closingFramesFreesTheirSlots() {
        QVERIFY(start());
        CQuvoView* source = activeView();
        grab(source);
        CQuvoDoc* doc = source->GetDocument();
        QVERIFY(command(ID_TOOLS_FFT));
        CMDIChildWnd* first = frameOf(activeView());
        // The handle is copied now because closing the window and settling may delete the frame
        // object, while its number is still needed to ask the registry.
        const int firstHandle = first->GetSafeHwnd();
        mainFrame()->MDIActivate(frameOf(source));
        QVERIFY(command(ID_TOOLS_FFT));
        CQuvoView* second = activeView();
        QVERIFY(doc->docimg.findmember(firstHandle));
        first->subWindow()->close();
        // Closing only starts the teardown; settling delivers the deferred deletes, after which
        // the frame list and the registry can be checked.
        settle();
        QCOMPARE(frames().size(), std::size_t(2));
        QVERIFY(doc->docimg.findmember(firstHandle) == nullptr);
        QVERIFY(doc->docimg.findmember(frameOf(second)->GetSafeHwnd()));
        // (129, 128) is the bright element beside the pattern's centre. Reading 254 shows that
        // freeing the neighbour's slot did not disturb the source's image.
        QCOMPARE(grey(grab(source), 129, 128), 254);
        // Closing the source leaves the derived image intact.
        frameOf(source)->subWindow()->close();
        settle();
        QCOMPARE(frames().size(), std::size_t(1));
        // The source's own slot is gone, but the document lives on as long as one of its frames
        // does, so doc may still be used here.
        QVERIFY(doc->docimg.findmember(frameOf(second)->GetSafeHwnd()));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
        // The last frame takes the document with it.
        frameOf(second)->subWindow()->close();
        settle();
        // From here on doc and second must not be used any more, as the document went with its
        // last frame. With no document left, the main frame falls back to its own menu.
        QCOMPARE(theApp.GetOpenDocumentCount(), 0);
        QCOMPARE(mainFrame()->GetMenuResource(), IDR_MAINFRAME);
    }

    void newWindowHasNoImageAndReportsOnce() {
        QVERIFY(start());
        grab(activeView());
        // Window > New gives a second frame on the same document without registering an image for
        // its handle, so drawing it finds nothing.
        QVERIFY(command(ID_WINDOW_NEW));
        QCOMPARE(frames().size(), std::size_t(2));
        CQuvoView* extra = activeView();
        QCOMPARE(extra->imgx, 256);  // slot 0's size before the first paint
        // Painted three times over, with an explicit invalidation each time, to show that the
        // report is tied to the frame and does not come with every paint.
        for (int i = 0; i < 3; ++i) {
            grab(extra);
            extra->Invalidate();
            settle();
        }
        QCOMPARE(caption(frameOf(extra)), std::string("null"));
        // The two texts together are a single report; a second one would make the list four long.
        QCOMPARE(boxes(), QStringList({"VBfnarray::render(int hwnd):out of room??", "close a window frame"}));
    }

    void aFiftyFirstFrameIsRefused() {
        QVERIFY(start());
        CQuvoView* source = activeView();
        grab(source);
        // The source and 49 results fill the registry's 50 places. The command after the loop asks
        // for place 51 and is the first to be refused.
        for (int i = 0; i < 49; ++i) {
            mainFrame()->MDIActivate(frameOf(source));
            QVERIFY(command(ID_SPECIAL_SMOOTH3X3));
        }
        QVERIFY(boxes().isEmpty());
        mainFrame()->MDIActivate(frameOf(source));
        QVERIFY(command(ID_SPECIAL_SMOOTH3X3));
        // The registry's three boxes; the frame's first paint may have come after them.
        QVERIFY(boxes().size() >= 3);
        // Adding to a full registry raises three boxes. The first names the operation and the
        // third tells the user what to do; the second is not compared.
        QCOMPARE(boxes()[0], QString("VBfnarray::addmember(VBfns& a, int hwnd):no room for data"));
        QCOMPARE(boxes()[2], QString("close a window frame"));
        // The unregistered frame reports once, however often it paints.
        CQuvoView* refused = activeView();
        for (int i = 0; i < 3; ++i)
            grab(refused);
        // Everything after the three boxes of the refused registration: one report from drawing,
        // although the frame was painted at least three times.
        QCOMPARE(boxes().mid(3), QStringList({"VBfnarray::render(int hwnd):out of room??", "close a window frame"}));
        // The frame itself opens even though its image was refused, so there is one frame more
        // than the registry has places.
        QCOMPARE(frames().size(), std::size_t(51));
    }

    void saveRoundTrips_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("bmp") << "pattern.bmp";
        QTest::newRow("img") << "pattern.img";
    }
    void saveRoundTrips() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(start());
        grab(activeView());
        // Saved while a derived frame is active: the first frame's image is written.
        QVERIFY(command(ID_TOOLS_FFT));
        // The answer object stays in force through the restart below, so its path can still be
        // used after the first run has ended.
        DialogAnswer answer;
        answer.path = dir.filePath(name);
        boxes().clear();
        QVERIFY(command(ID_FILE_SAVE_AS));
        QCOMPARE(answer.seen.open, false);
        // The same filters are offered in both rows. An .img is written because the chosen name
        // ends that way, not because a filter says so.
        QCOMPARE(answer.seen.filters, QStringList({"Bitmap Files (*.bmp)", "All Files (*.*)"}));
        QCOMPARE(answer.seen.defaultSuffix, QString("bmp"));
        QVERIFY(!boxes().isEmpty());
        // Storing a document announces itself with this box, so the save tests expect it first,
        // and one that appears alone is no error.
        QCOMPARE(boxes().front(), QString("CQuvoDoc::Serialize ar.IsStoring"));
        QVERIFY(QFile::exists(answer.path));
        // Ended and started again with the saved file, so that the pixels below can come from the
        // disk only and not from an image still registered. cleanup() later stops the second run.
        stop();
        boxes().clear();
        QVERIFY(start({answer.path.toStdString()}));
        const QImage shot = grab(activeView());
        QCOMPARE(caption(frames().front()), name.toStdString());
        // These are the pattern's levels at three known places. The log magnitudes of the active
        // FFT window would differ, so they also show which frame was written.
        QCOMPARE(grey(shot, 129, 128), 254);
        QCOMPARE(grey(shot, 100, 100), 178);
        QCOMPARE(grey(shot, 0, 0), 0);
    }

    void aFailedSaveKeepsTheOldFile() {
        QTemporaryDir dir;
        // The container cannot write a .png, so choosing this name makes the save fail after it
        // has begun.
        const QString target = dir.filePath("keep.png");
        writeFile(target, "old contents");
        QVERIFY(start());
        grab(activeView());
        DialogAnswer answer;
        answer.path = target;
        boxes().clear();
        // Each box is shown while nothing but the old file is in the folder.
        QStringList folderDuringBoxes;
        // Replaces the usual recorder for the length of one command. Besides the text it notes
        // what the folder holds at the moment of each box, when a half-written or temporary file
        // would be visible.
        AfxInstallGuiMessageBoxHandler([&](const QString& text, unsigned) {
            boxes() << text;
            folderDuringBoxes << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(',');
            return IDOK;
        });
        const bool done = command(ID_FILE_SAVE_AS);
        // Put back before the first check: a failing QVERIFY returns at once, and the handler
        // above would then stay installed with references to locals that no longer exist.
        installBoxRecorder();
        QVERIFY(done);
        QCOMPARE(readFile(target), QByteArray("old contents"));
        // The messages read whole, each once.
        QCOMPARE(boxes(), QStringList({"CQuvoDoc::Serialize ar.IsStoring", "VBfns::savefile: unsupported filetype",
                                       "The document was not saved; " + target + " was left as it was."}));
        // Three boxes and three identical listings, so the old file was alone in the folder each
        // time. Hidden files are listed as well.
        QCOMPARE(folderDuringBoxes, QStringList(3, "keep.png"));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 1);
    }

    void saveOfAnImportAsksForABmpOrImgNameBesideItsSource_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("png") << "marked.png" << "marked.bmp";
        // A bitmap that only the import reads: the proposal is not the source.
        QTest::newRow("16-bit bmp") << "rgb16.bmp" << "rgb16.img";
    }
    void saveOfAnImportAsksForABmpOrImgNameBesideItsSource() {
        QFETCH(QString, source);
        QFETCH(QString, proposed);
        QTemporaryDir dir;
        const QString path = dir.filePath(source);
        // A PNG can be made here, but the 16-bit bitmap is taken from the fixtures, copied so that
        // an overwrite could only hit the copy.
        if (source.endsWith(".png")) {
            QImage picture(5, 3, QImage::Format_Grayscale8);
            picture.fill(90);
            QVERIFY(picture.save(path));
        } else {
            QVERIFY(QFile::copy(QString::fromStdString(fixture("bmpsuite/g/" + source.toStdString())), path));
        }
        const QByteArray before = readFile(path);
        QVERIFY(start());
        DialogAnswer answer;
        answer.path = path;
        QVERIFY(command(ID_FILE_IMPORT));
        settle();
        grab(activeView());
        // The imported document carries the source's name as its caption, although Save must not
        // write to that file.
        QCOMPARE(caption(frameOf(activeView())), source.toStdString());
        boxes().clear();

        // Save asks, in the source's folder, and a cancel writes nothing.
        answer.path.clear();
        // Import has already set this flag through the same object; it is cleared so that the
        // check below speaks of Save alone.
        answer.asked = false;
        QVERIFY(command(ID_FILE_SAVE));
        QVERIFY(answer.asked);
        QCOMPARE(answer.seen.open, false);
        // The proposal swaps the extension for .bmp, or for .img when that would lead back to the
        // source: rgb16.bmp becomes rgb16.img.
        QCOMPARE(answer.seen.fileName, dir.filePath(proposed));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{source});

        // The source itself is refused, in one box, and stays as it was.
        answer.path = path;
        // answer.path is the imported file itself, which the user can still pick by hand against
        // the proposal.
        QVERIFY(command(ID_FILE_SAVE));
        QCOMPARE(boxes().size(), 1);
        QVERIFY2(boxes().front().contains("imported from"), qPrintable(boxes().front()));
        QCOMPARE(readFile(path), before);

        // The proposed name is written; the next Save goes there without asking.
        boxes().clear();
        answer.path = dir.filePath(proposed);
        QVERIFY(command(ID_FILE_SAVE));
        // value(0) gives an empty string for an empty list, so a missing box fails the comparison
        // instead of stopping the program.
        QCOMPARE(boxes().value(0), QString("CQuvoDoc::Serialize ar.IsStoring"));
        QVERIFY(!readFile(answer.path).isEmpty());
        QCOMPARE(readFile(path), before);
        answer.asked = false;
        // The written file is removed so that its existence after the next Save proves a new write
        // to the same name.
        QFile::remove(answer.path);
        QVERIFY(command(ID_FILE_SAVE));
        QVERIFY(!answer.asked);
        QVERIFY(QFile::exists(answer.path));
        QCOMPARE(readFile(path), before);
    }

    void sendHandsACopyToTheMailProgram_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("attached");
        QTest::newRow("bmp") << "rgb24.bmp" << QStringList{"rgb24.bmp"};
        // An .img is of no use without the size in its .inf, so both files have to be attached,
        // the image first.
        QTest::newRow("img with its side file") << "flat.img" << QStringList{"flat.img", "flat.inf"};
    }
    void sendHandsACopyToTheMailProgram() {
        QFETCH(QString, file);
        QFETCH(QStringList, attached);
        QTemporaryDir dir;
        std::string path = fixture("bmpsuite/g/rgb24.bmp");
        if (file.endsWith(".img")) {
            path = dir.filePath(file).toStdString();
            writeFile(QString::fromStdString(path), QByteArray(64 * 64, char(5)));
            writeFile(dir.filePath("flat.inf"), "64\n64\n1\n");
        }
        QVERIFY(start({path}));
        QString program;
        QStringList arguments;
        // Takes the place of the mail program and keeps the call for inspection; returning true
        // reports that it was launched. init() of the next test removes it.
        CDocument::SetMailLauncher([&](const QString& p, const QStringList& a) {
            program = p;
            arguments = a;
            return true;
        });
        boxes().clear();
        // Send is offered where the desktop's mail tool is installed.
        theApp.OnIdle(0);
        // The enabled state is refreshed in idle processing, hence the OnIdle call before. The
        // expected value is asked from the system, so this holds with and without a mail tool.
        QCOMPARE(mainFrame()->commandAction(ID_FILE_SEND_MAIL)->isEnabled(), CDocument::MailServiceAvailable());
        // Called on the document directly, because the menu action is disabled on machines without
        // a mail tool and the arguments can be tested there too.
        activeView()->GetDocument()->OnFileSendMail();
        QCOMPARE(program, QString("xdg-email"));
        // Each file takes two arguments, "--attach" and its path. For the .img this makes four,
        // with the paths at positions 1 and 3, which is 2 * i + 1.
        QCOMPARE(arguments.size(), 2 * attached.size());
        for (int i = 0; i < attached.size(); ++i) {
            QCOMPARE(arguments[2 * i], QString("--attach"));
            QCOMPARE(QFileInfo(arguments[2 * i + 1]).fileName(), attached[i]);
            QVERIFY(QFileInfo(arguments[2 * i + 1]).isAbsolute());
            QVERIFY(QFile::exists(arguments[2 * i + 1]));
        }
        // The copy is what Save would write.
        const QByteArray copy = readFile(arguments[1]);
        // A bitmap is recognised by its two-byte signature, while an .img has no header and must
        // equal the 4096 source bytes.
        if (file.endsWith(".bmp"))
            QCOMPARE(copy.left(2), QByteArray("BM"));
        else
            QCOMPARE(copy, QByteArray(64 * 64, char(5)));
        QCOMPARE(boxes().front(), QString("CQuvoDoc::Serialize ar.IsStoring"));
        // The copies remain after the launch, as the mail program reads them later, so the test
        // clears their folder away.
        QDir(QFileInfo(arguments[1]).absolutePath()).removeRecursively();
    }

    void theReadoutFollowsTheActiveWindow() {
        QVERIFY(start());
        CQuvoView* pattern = activeView();
        grab(pattern);
        mouseMove(pattern, 129, 128);
        QCOMPARE(pane(1), std::string("x=   129"));
        // A new window does not keep the readout of the one before; the
        // pointer is not over it.
        QVERIFY(command(ID_TOOLS_FFT));
        // Activating the new window blanks the readout fields; the panes are then read through
        // pane(), which refreshes their text.
        settle();
        QVERIFY(activeView() != pattern);
        QCOMPARE(pane(1), std::string(" "));
        QCOMPARE(pane(3), std::string(" "));
        // Back on the window under the pointer, its element is read at once.
        mainFrame()->MDIActivate(frameOf(pattern));
        settle();
        // No pointer event was sent after the activation. The position 129 can only come from
        // where the pointer was last seen over this window.
        QCOMPARE(pane(1), std::string("x=   129"));
        QCOMPARE(pane(3), std::string("(x,y)=   254"));
    }

    void printPreviewOpensFittingThePage() {
        QVERIFY(start());
        grab(activeView());
        // Starts as a value that the final check rejects, so the test cannot pass on its own
        // initial state.
        QPrintPreviewWidget::ZoomMode mode = QPrintPreviewWidget::CustomZoom;
        bool seen = false;
        // The preview is modal and command() returns only after it is closed. The timer is
        // therefore set beforehand and fires inside the dialog's own event loop, where it reads
        // the zoom mode and then closes the dialog.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (auto* preview = dialog->findChild<QPrintPreviewWidget*>()) {
                seen = true;
                mode = preview->zoomMode();
            }
            dialog->reject();
        });
        QVERIFY(command(ID_FILE_PRINT_PREVIEW));
        // Without this check a dialog that never appeared would be reported as a wrong zoom mode
        // only.
        QVERIFY(seen);
        QCOMPARE(mode, QPrintPreviewWidget::FitInView);
    }

    void printingDrawsThroughTheViewAndSetsCaptions() {
        QTemporaryDir dir;
        QVERIFY(start());
        CQuvoView* view = activeView();
        QPrinter* printer = theApp.GetPrinter();
        // Output to a PDF file needs no printing device and leaves something that can be examined.
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir.filePath("page.pdf"));
        // The caption is spoiled on purpose: that it reads "Oskvar" again after printing shows
        // that the view's drawing code ran and set it.
        mainFrame()->SetWindowText("something else");
        QVERIFY(command(ID_FILE_PRINT_DIRECT));
        QCOMPARE(caption(mainFrame()), std::string("Oskvar"));
        QVERIFY(readFile(dir.filePath("page.pdf")).startsWith("%PDF"));
        (void)view;
    }

    void recentFilesAndDroppedFilesOpen() {
        QTemporaryDir dir;
        const QString img = dir.filePath("big.img");
        // 512 * 512 bytes, more than the resized window can show at once, so that there is
        // something to scroll.
        writeFile(img, QByteArray(512 * 512, char(9)));
        writeFile(dir.filePath("big.inf"), "512\n512\n1\n");
        QVERIFY(start());
        // A file dropped on the main window opens as a document.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(img)});
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(mainFrame()->mainWindow(), &enter);
        // A window that does not accept the drag's entry gets no drop in a real session, so
        // acceptance is a condition of its own.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(mainFrame()->mainWindow(), &drop);
        settle();
        QVERIFY2(theApp.GetOpenDocumentCount() == 2, qPrintable(boxes().join(" | ")));
        CQuvoView* view = activeView();
        grab(view);
        QCOMPARE(caption(frameOf(view)), std::string("big.img"));
        // The scroll range is the image; scrolling moves the picture.
        frameOf(view)->subWindow()->resize(200, 200);
        settle();
        auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
        // At 1:1 the scroll bar runs from 0 to the image's width less the visible part, so its end
        // brings the last column to the right edge.
        QCOMPARE(area->horizontalScrollBar()->maximum(), 512 - area->viewport()->width());
        view->ScrollToPosition(CPoint(100, 120));
        QCOMPARE(grey(grab(view), 0, 0), 9);
        mouseMove(view, 3, 4);
        // Client position plus scroll offset: 3 + 100 = 103 and, in the next pane, 4 + 120 = 124.
        QCOMPARE(pane(1), std::string("x=   103"));
        QCOMPARE(pane(2), std::string("y=   124"));
        // It is remembered among the recent files, and opens again from there.
        QSettings settings("Local AppWizard-Generated Applications", "quvo");
        // File1 is the most recent entry. It is read through a QSettings object of the test's own,
        // so it must have been written to the settings already and not merely kept in memory.
        QCOMPARE(settings.value("Recent File List/File1").toString(), QFileInfo(img).absoluteFilePath());
        view->GetDocument()->OnCloseDocument();
        settle();
        QCOMPARE(theApp.GetOpenDocumentCount(), 1);
        // The document was closed first, so this has to load the file again and cannot just bring
        // an open window forward; the count goes from 1 back to 2.
        QVERIFY(command(ID_FILE_MRU_FILE1));
        QCOMPARE(theApp.GetOpenDocumentCount(), 2);
        // A recent file that has gone is dropped from the list.
        view = activeView();
        view->GetDocument()->OnCloseDocument();
        QFile::remove(img);
        // The command is handled although the file no longer exists; the effect to look for is the
        // entry's removal.
        QVERIFY(command(ID_FILE_MRU_FILE1));
        // After the removal the list may be empty or may start with an older file from earlier
        // runs, so both outcomes are accepted.
        QVERIFY(theApp.GetRecentFiles().empty() ||
                theApp.GetRecentFiles().front() != QFileInfo(img).absoluteFilePath().toStdString());
    }

    void aboutBoxAndHelp() {
        QVERIFY(start());
        CAboutDlg about;
        QWidget* dialog = about.CreateDialogWidget();
        QCOMPARE(dialog->windowTitle(), QString("About quvo"));
        QStringList texts;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains("quvo Version 1.0"));
        QVERIFY(command(ID_HELP));
        auto* help = mainFrame()->mainWindow()->findChild<QTextBrowser*>("helppage");
        QVERIFY(help && help->isVisible());
        const QString page = help->toPlainText();
        // Taken from the command names, the pane labels and the import formats, so that the help
        // keeps up with what the program shows.
        for (const char* word : {"FFT", "IFT", "ZOOM", "Cohere1", "Color1", "x=", "u=", "|u,v|=", "Import...",
                                 "TIFF (.tif, .tiff)", "WebP (.webp)", "BMP (.bmp)"})
            QVERIFY2(page.contains(word), word);
        QVERIFY2(!page.contains('@'), qPrintable(page));
    }

    void viewMenuTogglesTheBars() {
        QVERIFY(start());
        // isHidden() tells whether the bar itself was hidden, regardless of whether its parent
        // window is on screen at the moment.
        QVERIFY(!mainFrame()->toolbar.GetWidget()->isHidden());
        QVERIFY(command(ID_VIEW_TOOLBAR));
        QVERIFY(mainFrame()->toolbar.GetWidget()->isHidden());
        QVERIFY(command(ID_VIEW_STATUS_BAR));
        QVERIFY(mainFrame()->statusbar.GetWidget()->isHidden());
        QVERIFY(command(ID_VIEW_TOOLBAR));
        QVERIFY(!mainFrame()->toolbar.GetWidget()->isHidden());
        // Edit commands have no handler and stay disabled.
        theApp.OnIdle(0);
        // Commands are enabled in the idle update run just before, according to whether something
        // handles them; reading the action without it could give an outdated state.
        QVERIFY(!mainFrame()->commandAction(ID_EDIT_COPY)->isEnabled());
        QVERIFY(mainFrame()->commandAction(ID_TOOLS_FFT)->isEnabled());
        QCOMPARE(mainFrame()->commandAction(ID_TOOLS_FFT)->statusTip(),
                 QString("FFT of image, result displayed is log magnitude"));
        QCOMPARE(mainFrame()->toolbar.buttons().size(), std::size_t(15));
    }

    void filesHandedOverBySecondStartOpenHere() {
        QVERIFY(start());
        // Minimised first, so that the check below can show that a handed-over file also brings
        // the window back to the user.
        mainFrame()->GetWidget()->showMinimized();
        theApp.OnShellOpen({QString::fromStdString(fixture("bmpsuite/g/rgb24.bmp"))});
        settle();
        QCOMPARE(theApp.GetOpenDocumentCount(), 2);
        QCOMPARE(caption(frameOf(activeView())), std::string("rgb24.bmp"));
        QVERIFY(!mainFrame()->GetWidget()->isMinimized());
        // An imported type goes through the import, as on the command line.
        QTemporaryDir dir;
        QImage png(20, 10, QImage::Format_Grayscale8);
        png.fill(77);
        QVERIFY(png.save(dir.filePath("handed.png")));
        theApp.OnShellOpen({dir.filePath("handed.png")});
        settle();
        QCOMPARE(theApp.GetOpenDocumentCount(), 3);
        CQuvoView* view = activeView();
        // The uniform level 77 survives the import unchanged. It is read from the registered
        // image, so the check does not depend on painting.
        QCOMPARE(view->GetDocument()->docimg.getmember(frameOf(view)->GetSafeHwnd()).getbyte(3, 3), 77);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void theRegistryIsKeyedByChildFrame() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        // A view's key is its child frame's, a document's its first view's.
        QCOMPARE(getviewhwnd(view), frameOf(view)->GetSafeHwnd());
        QCOMPARE(getframehwnd(frameOf(view)), frameOf(view)->GetSafeHwnd());
        // The document has one view here, so its key and the view's must agree.
        QCOMPARE(getdochwnd(view->GetDocument()), getviewhwnd(view));
    }

    void fileDialogsStartWhereTheProgramStartedThenRemember() {
        // The first folder checked must not come from a file opened in an earlier test, which
        // would take precedence over the starting folder.
        forgetFileDialogs();
        QTemporaryDir dir;
        const QString img = dir.filePath("small.img");
        writeFile(img, QByteArray(256 * 256, char(3)));
        AfxSetFileDialogFolder(QDir::currentPath());  // what the start does
        QVERIFY(start());
        DialogAnswer answer;
        answer.path = img;
        QVERIFY(command(ID_FILE_OPEN));
        // The folder as recorded before the choice was made. Opening the file then makes its
        // folder the one offered the second time.
        QCOMPARE(answer.seen.folder, QDir::currentPath());
        QVERIFY(command(ID_FILE_OPEN));
        QCOMPARE(answer.seen.folder, QFileInfo(img).absolutePath());
    }

    void fileDialogsStartInTheSourcesFolderAndRememberEachKind() {
        forgetFileDialogs();
        QTemporaryDir dir;
        for (const char* folder : {"src", "out", "other"})
            QVERIFY(QDir(dir.path()).mkpath(folder));
        // A small ramp of 30 * x + 10 * y, at most 150 + 30 = 180, so it fits in a byte without
        // wrapping.
        QImage picture(6, 4, QImage::Format_Grayscale8);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                picture.scanLine(y)[x] = static_cast<uchar>(30 * x + 10 * y);
        const QString source = dir.filePath("src/a.png");
        QVERIFY(picture.save(source) && picture.save(dir.filePath("other/b.png")));
        QVERIFY(start({source.toStdString()}));
        DialogAnswer answer;
        QString filter;
        // Replaces the hook that DialogAnswer has just installed, since this test must also choose
        // a filter, but keeps using its fields. When answer is destroyed it clears whichever hook
        // is set.
        CWinApp::SetFileDialogHook([&](const CWinApp::FileDialogRequest& r, QString& chosen) {
            answer.seen = r;
            chosen = answer.path;
            if (!filter.isEmpty())
                *r.selectedFilter = filter;
            return !chosen.isEmpty();
        });
        const QString tiff = "TIFF Image, the values (*.tif *.tiff)";

        // The first export of a document starts beside its file; the next,
        // of a window derived from it too, where the last one went, in its format.
        answer.path = dir.filePath("out/a.tif");
        filter = tiff;
        QVERIFY(command(ID_FILE_EXPORT));
        QCOMPARE(answer.seen.folder, dir.filePath("src"));
        // The proposal is the caption plus the format's extension. As the caption is already
        // "a.png", the default PNG format gives "a.png.png".
        QCOMPARE(answer.seen.fileName, dir.filePath("src/a.png.png"));
        QVERIFY(QFile::exists(answer.path));
        QVERIFY(command(ID_TOOLS_FFT));
        settle();
        filter.clear();
        answer.path.clear();
        // An empty path cancels the export, but the request has been recorded by then, so the
        // proposal can be examined without writing a file.
        QVERIFY(command(ID_FILE_EXPORT));
        QCOMPARE(answer.seen.folder, dir.filePath("out"));
        QCOMPARE(answer.seen.initialFilter, tiff);
        // The caption "a.png:FFT" becomes a file name with the colon turned into an underscore,
        // followed by the extension of the remembered TIFF format.
        QCOMPARE(answer.seen.fileName, dir.filePath("out/a.png_FFT.tif"));
        // A typed extension decides the format, and so the one remembered.
        answer.path = dir.filePath("out/b.fits");
        filter = tiff;
        QVERIFY(command(ID_FILE_EXPORT));
        // The TIFF filter was selected, yet the file is found under the typed .fits name with
        // nothing appended.
        QVERIFY(QFile::exists(answer.path));
        filter.clear();
        answer.path.clear();
        QVERIFY(command(ID_FILE_EXPORT_VIEW));
        QCOMPARE(answer.seen.folder, dir.filePath("out"));
        QCOMPARE(answer.seen.filters, QStringList{"PNG Image (*.png)"});

        // Open and Import start beside the source too; Open keeps its filters and their order.
        QVERIFY(command(ID_FILE_OPEN));
        QCOMPARE(answer.seen.folder, dir.filePath("src"));
        QCOMPARE(answer.seen.filters.front(), QString("Bitmap Files (*.bmp)"));
        // Open has no remembered filter, so the dialog is left to start with the first one.
        QCOMPARE(answer.seen.initialFilter, QString());
        // The second import filter rather than the first, so that the later check can tell a
        // remembered choice from the default.
        const QString importFilter = QString::fromStdString(quvo::importDialogFilters().at(1));
        answer.path = dir.filePath("other/b.png");
        filter = importFilter;
        QVERIFY(command(ID_FILE_IMPORT));
        QCOMPARE(answer.seen.folder, dir.filePath("src"));
        QCOMPARE(caption(frameOf(activeView())), std::string("b.png"));

        // In the next run, a window without a file starts in the last folder
        // of each kind, with the filter last chosen there.
        CWinApp::SetFileDialogHook({});
        stop();
        QVERIFY(start());
        // Only records and cancels, so walking through the three dialogs below neither opens nor
        // writes anything and cannot change what is remembered.
        CWinApp::SetFileDialogHook([&](const CWinApp::FileDialogRequest& r, QString&) {
            answer.seen = r;
            return false;
        });
        const struct {
            UINT command;
            const char* folder;
            QString filter;
        } kinds[] = {{ID_FILE_EXPORT, "out", "FITS Image, the values (*.fits *.fit *.fts)"},
                     {ID_FILE_IMPORT, "other", importFilter},
                     {ID_FILE_OPEN, "other", {}}};
        for (const auto& k : kinds) {
            QVERIFY(command(k.command));
            QCOMPARE(answer.seen.folder, dir.filePath(k.folder));
            QCOMPARE(answer.seen.initialFilter, k.filter);
        }
        QCOMPARE(QSettings(theApp.settingsOrganization(), theApp.settingsApplication())
                     .value("File Dialogs/export/Folder")
                     .toString(),
                 dir.filePath("out"));
        // A folder that has gone since is passed over.
        QVERIFY(QDir(dir.filePath("other")).removeRecursively());
        QVERIFY(command(ID_FILE_IMPORT));
        // The remembered folder no longer exists, so the dialog goes back to the folder the
        // program was started in.
        QCOMPARE(answer.seen.folder, QDir::currentPath());
        CWinApp::SetFileDialogHook({});
        // Leaves nothing for later tests, whose dialogs would otherwise be offered folders of a
        // temporary directory that is deleted when this test ends.
        forgetFileDialogs();
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void importsFromTheCommandLineAndTheMenu() {
        QTemporaryDir dir;
        const QString png = dir.filePath("marked.png");
        QImage picture(5, 3, QImage::Format_Grayscale8);
        picture.fill(0);
        // Two different marks in opposite corners, (4, 0) and (0, 2): a mirrored, upside-down or
        // transposed import would move at least one of them.
        picture.setPixel(4, 0, qRgb(200, 200, 200));
        picture.setPixel(0, 2, qRgb(100, 100, 100));
        QVERIFY(picture.save(png));
        QVERIFY(start({png.toStdString()}));
        QCOMPARE(frames().size(), std::size_t(1));
        CQuvoView* view = viewOf(frames().front());
        QCOMPARE(caption(frames().front()), std::string("marked.png"));
        QCOMPARE(view->imgx, 5);
        QCOMPARE(view->imgy, 3);
        const QImage shot = grab(view);
        QCOMPARE(grey(shot, 4, 0), 200);
        QCOMPARE(grey(shot, 0, 2), 100);
        QCOMPARE(grey(shot, 0, 0), 0);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));

        // Import... reads a bitmap the BMP reader refuses, as a new document.
        DialogAnswer answer;
        answer.path = QString::fromStdString(fixture("bmpsuite/g/pal8.bmp"));
        QVERIFY(command(ID_FILE_IMPORT));
        settle();
        QVERIFY(answer.asked);
        // The combined filter comes first, then the single formats, then the catch-all. Just the
        // start of the combined one is compared, as its list goes on.
        QVERIFY(answer.seen.filters.front().startsWith("All Images (*.png *.tif *.tiff *.jpg *.jpeg"));
        QVERIFY(answer.seen.filters.contains("PNG Images (*.png)"));
        QCOMPARE(answer.seen.filters.back(), QStringLiteral("All Files (*.*)"));
        QCOMPARE(frames().size(), std::size_t(2));
        QCOMPARE(caption(frames().back()), std::string("pal8.bmp"));
        QCOMPARE(viewOf(frames().back())->imgx, 127);
        QCOMPARE(theApp.GetOpenDocumentCount(), 2);

        // A broken file: the reason in a box, no document.
        const QString cut = dir.filePath("cut.png");
        // A PNG begins with an 8-byte signature and a 25-byte header chunk, 33 bytes together.
        // Forty bytes thus keep a valid beginning and break off in the next chunk.
        writeFile(cut, readFile(png).left(40));
        answer.path = cut;
        boxes().clear();
        QVERIFY(command(ID_FILE_IMPORT));
        settle();
        // Both counts are as before, so the failed import left neither a document nor an empty
        // frame behind.
        QCOMPARE(frames().size(), std::size_t(2));
        QCOMPARE(theApp.GetOpenDocumentCount(), 2);
        QCOMPARE(boxes().size(), 1);
        QVERIFY2(boxes().front().startsWith(cut + ": "), qPrintable(boxes().front()));
        // Cut bitmaps, of a palette and of 24 bits: the one reason, once.
        for (const char* source : {"bmpsuite/g/pal8.bmp", "bmpsuite/g/rgb24.bmp"}) {
            const QString cutBmp = dir.filePath(QStringLiteral("cut-") + QFileInfo(source).fileName());
            // At 127 x 64 the rows are padded to 128 or 384 bytes, so the pixels alone need 8192
            // or 24576. With 3000 bytes the headers are whole and the picture data is cut.
            writeFile(cutBmp, readFile(QString::fromStdString(fixture(source))).left(3000));
            answer.path = cutBmp;
            boxes().clear();
            QVERIFY(command(ID_FILE_IMPORT));
            settle();
            QCOMPARE(theApp.GetOpenDocumentCount(), 2);
            QCOMPARE(boxes(), QStringList({cutBmp + ": truncated BMP file"}));
        }

        // Dropped: a 16-bit image through the import, its values in the readout's
        // plane; a palette bitmap, which the BMP reader refuses, too.
        const QString deep = dir.filePath("deep.tif");
        QImage sixteen(4, 2, QImage::Format_Grayscale16);
        sixteen.fill(0);
        // Row 1, column 3, so element (3, 1) in the registry's order of x before y. 54321 is far
        // above 255, so it would not survive a reader that reduces the samples to bytes.
        reinterpret_cast<quint16*>(sixteen.scanLine(1))[3] = 54321;
        QVERIFY(sixteen.save(deep, "tiff"));
        for (const QString& path : {deep, QString::fromStdString(fixture("bmpsuite/g/pal4.bmp"))}) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(path)});
            QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(mainFrame()->mainWindow(), &enter);
            QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(mainFrame()->mainWindow(), &drop);
            // Settled after each drop, so the first file is open before the second arrives and the
            // frames are created in the order of the list.
            settle();
        }
        CQuvoView* dropped = nullptr;
        // Found by its caption, since the palette bitmap was dropped after it and now owns the
        // last frame.
        for (CMDIChildWnd* f : frames())
            if (caption(f) == "deep.tif")
                dropped = viewOf(f);
        QVERIFY(dropped);
        QCOMPARE(dropped->GetDocument()->docimg.getmember(getviewhwnd(dropped)).getreal(3, 1), 54321.0f);
        QCOMPARE(caption(frames().back()), std::string("pal4.bmp"));
        // The BMP reader's refusal must stay silent when the import takes over, or the user would
        // be told of a failure for a file that did open.
        QVERIFY2(!boxes().join(" | ").contains("Can only read 24bit uncompressed .bmp files!"),
                 qPrintable(boxes().join(" | ")));
    }

    // Every way of naming a file takes the same reader: a bitmap that the BMP
    // reader refuses comes through the import, a 24-bit one keeps its reader,
    // and one that neither reads gets the BMP reader's messages.
    void everyWayOfOpeningChoosesTheSameReader_data() {
        QTest::addColumn<QString>("way");
        for (const char* way : {"command line", "open", "drop", "second start"})
            QTest::newRow(way) << QString(way);
    }

    void everyWayOfOpeningChoosesTheSameReader() {
        QFETCH(QString, way);
        const bool onCommandLine = way == "command line";
        QVERIFY(start());
        // Opens one file in the way under test and checks how many frames that leaves. A QVERIFY
        // that fails in here returns from the lambda only, with the test already marked as failed.
        auto open = [&](const std::string& path) {
            // Emptied for every file, so the caller can compare the whole list with what this one
            // file should cause.
            boxes().clear();
            const std::size_t before = frames().size();
            if (way == "open") {
                DialogAnswer answer;
                answer.path = QString::fromStdString(path);
                QVERIFY(command(ID_FILE_OPEN));
            } else if (way == "drop") {
                QMimeData mime;
                mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
                QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(mainFrame()->mainWindow(), &enter);
                QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(mainFrame()->mainWindow(), &drop);
            } else if (way == "second start") {
                theApp.OnShellOpen({QString::fromStdString(path)});
            } else {
                // A command line can only be given to a new run, so the old one is ended first.
                // The file's frame is then the only one, which is why the count below is 1 and not
                // before + 1.
                stop();
                QVERIFY(start({path}));
            }
            settle();
            QCOMPARE(frames().size(), onCommandLine ? std::size_t(1) : before + 1);
        };
        struct Case {
            const char* file;
            int width, height;
        };
        for (const Case& c : {Case{"bmpsuite/g/rgb16.bmp", 127, 64}, Case{"bmpsuite/g/pal8rle.bmp", 127, 64},
                              Case{"bmpsuite/g/pal8topdown.bmp", 127, 64}, Case{"bmpsuite/g/rgb32bf.bmp", 127, 64}}) {
            const std::string path = fixture(c.file);
            open(path);
            CQuvoView* view = viewOf(frames().back());
            QCOMPARE(caption(frames().back()), std::filesystem::path(path).filename().string());
            QCOMPARE(view->imgx, c.width);
            QCOMPARE(view->imgy, c.height);
            // Read a second time directly through the import, without the workbench, to serve as
            // the reference for the element compared next.
            const quvo::FileOutcome direct = quvo::importImage(path);
            QVERIFY(direct);
            QCOMPARE(view->GetDocument()->docimg.getmember(getviewhwnd(view)).getreal(5, 7),
                     direct.image->getreal(5, 7));
            QVERIFY2(boxes().isEmpty(), qPrintable(c.file + (": " + boxes().join(" | "))));
        }
        // A 24-bit uncompressed bitmap keeps its reader: the same values as
        // the container's own.
        const std::string plain = fixture("bmpsuite/g/rgb24.bmp");
        open(plain);
        VBfns own;
        // A result of 0 means success: the container can read this bitmap itself, so no import is
        // needed for it.
        QCOMPARE(own.openbmpfile(plain.c_str()), 0);
        CQuvoView* view = viewOf(frames().back());
        // frames().back() is the newest frame in each of the four ways, since frames() lists them
        // in the order they were made.
        QCOMPARE(view->GetDocument()->docimg.getmember(getviewhwnd(view)).getbyte(9, 3), own.getbyte(9, 3));
        QVERIFY(boxes().isEmpty());
        // Extensions in capitals: the container takes no such name, so the
        // bitmap comes through the import, with the container's values.
        QTemporaryDir upper;
        const std::string capitals = upper.filePath("RGB24.BMP").toStdString();
        std::filesystem::copy_file(plain, capitals);
        const std::string tiff = upper.filePath("BYTES.TIF").toStdString();
        // Made from the bytes of the bitmap just read, so both capital-named files hold the same
        // picture and can be checked with one expected value.
        QVERIFY(quvo::exportImage(own, quvo::ExportKind::bytesTiff, tiff));
        for (const std::string& path : {capitals, tiff}) {
            open(path);
            view = viewOf(frames().back());
            QCOMPARE(caption(frames().back()), std::filesystem::path(path).filename().string());
            // The import fills the real plane, and for 8-bit samples its values equal the
            // container's bytes converted to float.
            QCOMPARE(view->GetDocument()->docimg.getmember(getviewhwnd(view)).getreal(9, 3),
                     static_cast<float>(own.getbyte(9, 3)));
            QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
        }
        // Neither reads a bitmap with a bad bit count: the BMP reader's two boxes.
        open(fixture("bmpsuite/b/badbitcount.bmp"));
        // Exactly two boxes in this order. A complaint from the import as well would give the user
        // two explanations for one failure.
        QCOMPARE(boxes(), QStringList({"Can only read 24bit uncompressed .bmp files!", "VBfns::openfile: bad bmp file"}));
    }

    void importIsInTheMenusAndOnCtrlI() {
        QVERIFY(start());
        // The File menu is the first one in the bar, as the start-up test's list of titles shows.
        const QMenu* file = mainFrame()->mainWindow()->menuBar()->actions().front()->menu();
        QStringList items;
        for (QAction* a : file->actions())
            items << a->text();
        for (const char* item : {"&Import...", "&Export...", "Export Vie&w..."})
            QVERIFY2(items.contains(item), qPrintable(items.join(", ")));
        bool onCtrlI = false;
        for (QAction* a : file->actions())
            onCtrlI = onCtrlI || (a->text() == "&Import..." && a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_I));
        QVERIFY(onCtrlI);
    }

    void exportsTheImageAndTheView() {
        QTemporaryDir dir;
        QVERIFY(start());
        QVERIFY(command(ID_SPECIAL_COLOR1));
        settle();
        CQuvoView* colourView = activeView();
        QCOMPARE(colourView->colorflag, 1);
        // A reference to the registered image, so the exports below are compared with the very
        // data the view draws from.
        VBfns& shown = colourView->GetDocument()->docimg.getmember(getviewhwnd(colourView));

        QString chosenFilter;
        QString chosenPath;
        CWinApp::SetFileDialogHook([&](const CWinApp::FileDialogRequest& r, QString& chosen) {
            chosen = chosenPath;
            // The pointer can be null, so it is tested before the chosen filter is written through
            // it.
            if (r.selectedFilter)
                *r.selectedFilter = chosenFilter;
            return true;
        });
        // The view as drawn, colours included, at the image's size.
        chosenPath = dir.filePath("view");
        QVERIFY(command(ID_FILE_EXPORT_VIEW));
        // The chosen name was "view" without an extension, and the file is found as view.png.
        const QImage view(dir.filePath("view.png"));
        QCOMPARE(view.size(), QSize(256, 256));
        // Converted first because images of different pixel formats do not compare equal, and a
        // PNG may be loaded in another format than the one it was drawn in.
        QCOMPARE(view.convertToFormat(QImage::Format_RGB32), quvo::viewPicture(shown, true));
        const QImage painted = grab(colourView);
        // One pixel of the window ties the exported file to the screen; viewPicture() alone would
        // not show that both look the same.
        QCOMPARE(view.pixel(100, 100), painted.pixel(100, 100));

        // The real plane by the float filter; by the PNG one the values at the
        // source's depth (the test pattern's bytes), rounded and clipped, the
        // count said in the status bar.
        chosenPath = dir.filePath("real.tif");
        chosenFilter = "TIFF Image, the values as 32-bit floats (*.tif *.tiff)";
        QVERIFY(command(ID_FILE_EXPORT));
        chosenPath = dir.filePath("values");
        chosenFilter = "PNG Image, the values (*.png)";
        QVERIFY(command(ID_FILE_EXPORT));
        const quvo::FileOutcome real = quvo::importImage(dir.filePath("real.tif").toStdString());
        const quvo::FileOutcome values = quvo::importImage(dir.filePath("values.png").toStdString());
        QVERIFY(real && values);
        QCOMPARE(values.image->getsampledepth(), quvo::SampleDepth::bits8);
        int clipped = 0;
        for (int x = 0; x < 256; ++x)
            for (int y = 0; y < 256; ++y) {
                // The expected PNG value is rounded to a whole number and then limited to 0 to
                // 255: -3.2 becomes -3 and is stored as 0, counting as clipped, while 255.4
                // becomes 255 and does not count.
                const double v = std::nearbyint(static_cast<double>(shown.getreal(x, y)));
                clipped += v < 0 || v > 255;
                QCOMPARE(real.image->getreal(x, y), shown.getreal(x, y));
                QCOMPARE(values.image->getreal(x, y), static_cast<float>(std::clamp(v, 0.0, 255.0)));
            }
        auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
        QVERIFY(main && main->statusbar.statusBar());
        // The bar keeps the message of the latest export, which is the PNG one, so the earlier
        // TIFF export cannot be mistaken for it.
        const QString note = main->statusbar.statusBar()->currentMessage();
        QVERIFY2(note.startsWith("Exported values.png: 8-bit values"), qPrintable(note));
        // The note speaks of clipping exactly when the recount above found at least one value out
        // of range.
        QCOMPARE(note.contains("clipped"), clipped != 0);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    void exportsProposeTheCaptionInTheLastExportFolder() {
        QTemporaryDir dir;
        const QString tif = dir.filePath("lattice16.tif");
        QImage sixteen(8, 8, QImage::Format_Grayscale16);
        // Gives a lattice of 0, 1000 and 2000; element (1, 0) is 1000 * (1 % 3) = 1000, the value
        // checked after the round trip.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                reinterpret_cast<quint16*>(sixteen.scanLine(y))[x] = static_cast<quint16>(1000 * ((x + y) % 3));
        QVERIFY(sixteen.save(tif, "tiff"));
        QVERIFY(start({tif.toStdString()}));
        CWinApp::FileDialogRequest seen;
        QString chosenPath;
        QString chosenFilter;
        CWinApp::SetFileDialogHook([&](const CWinApp::FileDialogRequest& r, QString& chosen) {
            seen = r;
            chosen = chosenPath;
            if (r.selectedFilter)
                *r.selectedFilter = chosenFilter;
            return true;
        });
        // The 16-bit source's own values as a 16-bit PNG.
        QDir().mkpath(dir.filePath("out"));
        chosenPath = dir.filePath("out/source.png");
        chosenFilter = "PNG Image, the values (*.png)";
        QVERIFY(command(ID_FILE_EXPORT));
        const quvo::FileOutcome source = quvo::importImage(chosenPath.toStdString());
        QVERIFY(source);
        // The depth has to survive as well: an 8-bit PNG could not hold 1000.
        QCOMPARE(source.image->getsampledepth(), quvo::SampleDepth::bits16);
        QCOMPARE(source.image->getreal(1, 0), 1000.0f);

        QVERIFY(command(ID_TOOLS_FFT));
        settle();
        QCOMPARE(caption(frameOf(activeView())), std::string("lattice16.tif:FFT"));
        // A typed extension that Export knows chooses the format, whatever
        // the filter; a spectrum's magnitudes are floats.
        chosenPath = dir.filePath("out/fft.tif");
        chosenFilter = "PNG Image, the values (*.png)";
        QVERIFY(command(ID_FILE_EXPORT));
        // If the filter had won over the typed extension, the file would have been named
        // fft.tif.png.
        QVERIFY(!QFile::exists(chosenPath + ".png"));
        const QByteArray tiff = readFile(chosenPath).left(4);
        // A TIFF starts with II and 42 in little-endian order or MM and 42 in big-endian order.
        // The length 4 is passed explicitly because each literal contains a zero byte, at which a
        // plain string would end.
        QVERIFY2(tiff == QByteArray("II*\0", 4) || tiff == QByteArray("MM\0*", 4), tiff.toHex().constData());
        const quvo::FileOutcome real = quvo::importImage(chosenPath.toStdString());
        QVERIFY(real);
        QCOMPARE(real.image->getsampledepth(), quvo::SampleDepth::float32);
        CQuvoView* fft = activeView();
        QCOMPARE(real.image->getreal(3, 5), fft->GetDocument()->docimg.getmember(getviewhwnd(fft)).getreal(3, 5));
        // A name without a known extension gets the filter's.
        chosenPath = dir.filePath("out/plain");
        chosenFilter = "FITS Image, the values (*.fits *.fit *.fts)";
        QVERIFY(command(ID_FILE_EXPORT));
        QVERIFY(QFile::exists(chosenPath + ".fits"));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
        // A PNG cannot hold the spectrum's floats: refused, nothing written.
        chosenPath = dir.filePath("out/floats.png");
        // The command still returns true, as it was handled; the refusal is seen from the missing
        // file and the box. The .png ending decides here, although the FITS filter is still the
        // chosen one.
        QVERIFY(command(ID_FILE_EXPORT));
        QVERIFY(!QFile::exists(chosenPath));
        QCOMPARE(boxes().size(), 1);
        QVERIFY2(boxes().front().contains("a PNG holds 8 or 16-bit values"), qPrintable(boxes().front()));
        boxes().clear();

        // Both exports propose the caption made into a name, in the last
        // export folder: the spectrum's values as TIFF (the PNG last chosen
        // cannot hold them), the view as PNG.
        for (UINT id : {ID_FILE_EXPORT, ID_FILE_EXPORT_VIEW}) {
            chosenPath = dir.filePath("out/again.tif");
            QVERIFY(command(id));
            // seen was recorded when the dialog opened, so it holds the proposal and not the
            // again.tif chosen afterwards. The caption "lattice16.tif:FFT" turns into
            // lattice16.tif_FFT plus the format's extension.
            QCOMPARE(seen.fileName, dir.filePath(id == ID_FILE_EXPORT ? "out/lattice16.tif_FFT.tif"
                                                                    : "out/lattice16.tif_FFT.png"));
        }
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }
};

// The framework and the box recorder are installed once for the whole program; the exit code is
// that of QTest::qExec, 0 when no test failed.
int main(int argc, char** argv) { return runWorkbenchTests<WorkbenchTest>(argc, argv); }

#include "workbench_test.moc"
