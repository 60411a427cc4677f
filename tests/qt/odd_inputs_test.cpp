// The workbench meeting what it should survive: memory running out during a
// command, boxes raised while painting, saves that would lose what a file
// holds, and odd file names, folders and disks.
#include "workbench_support.h"

#include "allocation_control.h"
#include "msgbox.h"
#include "test_env.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <functional>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace wb;

namespace {

// Boxes are recorded and answered as a modal box would be: the event loop
// runs while one is up, so that paints and held boxes come in between.
int g_yesNoAnswer = IDNO;

void installModalRecorder() {
    AfxInstallGuiMessageBoxHandler([](const QString& text, unsigned type) {
        boxes() << text;
        if (boxes().size() > 50)
            return IDOK;  // a loop; the test fails on the count
        // Not while a test starves the command of memory: the paints that a
        // modal loop runs would starve as well.
        if (allocation::failAbove == SIZE_MAX)
            QCoreApplication::processEvents();
        return (type & 0xF) == MB_YESNO ? g_yesNoAnswer : IDOK;
    });
}

int countOf(const QString& text) { return static_cast<int>(boxes().count(text)); }

}  // namespace

class OddInputsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        boxes().clear();
        g_yesNoAnswer = IDNO;
    }
    void cleanup() {
        stop();
        CWinApp::SetFileDialogHook({});
    }

    // A QUVO_THREADS that is no worker count is said once on standard error,
    // and the workbench starts with the default count.
    void aWorkerCountThatIsNoCountIsSaidOnce() {
        qputenv("QUVO_THREADS", "abc");
        std::ostringstream err;
        std::streambuf* before = std::cerr.rdbuf(err.rdbuf());
        const bool started = start();
        std::cerr.rdbuf(before);
        qunsetenv("QUVO_THREADS");
        QVERIFY(started);
        const std::string text = err.str();
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 1);
        QVERIFY2(text.starts_with("quvo: QUVO_THREADS=abc is no worker count (1 to 1024); using "), text.c_str());
        QVERIFY(mainFrame() != nullptr);
    }

    // An unreadable file leaves the empty 2 x 2 window; FFT on it once raised
    // the zero-maximum and out-of-room boxes without end, each box repainting
    // the view that raised them again.
    void fftOnTheEmptyWindowReportsOnce() {
        QTemporaryDir dir;
        const QString bad = dir.filePath("bad.bmp");
        writeFile(bad, "not a bitmap");
        QVERIFY(start({bad.toStdString()}));
        QCOMPARE(boxes(), QStringList({"Invalid BitMap file!", "VBfns::openfile: bad bmp file"}));
        boxes().clear();
        QVERIFY(command(ID_TOOLS_FFT));
        for (int i = 0; i < 5; ++i)
            for (CMDIChildWnd* f : frames()) {
                grab(viewOf(f));
                f->Invalidate();
                settle();
            }
        QVERIFY2(boxes().size() <= 3, qPrintable(boxes().join(" | ")));
        QCOMPARE(countOf("**warning: zero maximum in Farray::tenlogmagimage(void)\n"), 1);
        QVERIFY(countOf("VBfnarray::render(int hwnd):out of room??") <= 1);
        // Still usable: the spectrum frame holds its image, and commands run.
        QCOMPARE(frames().size(), std::size_t(2));
        QVERIFY(viewOf(frames().back())->GetDocument()->docimg.findmember(frames().back()->GetSafeHwnd()));
        boxes().clear();
        QVERIFY(command(ID_SPECIAL_SMOOTH3X3));
        QCOMPARE(frames().size(), std::size_t(3));
    }

    // A command whose result does not fit in memory is abandoned with a
    // message; the frame made for it goes and the documents stay whole.
    void aCommandThatRunsOutOfMemoryIsAbandoned_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("FFT") << int(ID_TOOLS_FFT) << "FFT";
        QTest::newRow("Cohere1") << int(ID_SPECIAL_COHERE1) << "Cohere1";
        QTest::newRow("3x3 smooth") << int(ID_SPECIAL_SMOOTH3X3) << "3x3 smooth";
    }
    void aCommandThatRunsOutOfMemoryIsAbandoned() {
        QFETCH(int, id);
        QFETCH(QString, name);
        QVERIFY(start());
        CQuvoView* source = activeView();
        grab(source);
        boxes().clear();
        {
            // 256 x 256: a real plane is 256 KiB, a complex one 512 KiB.
            allocation::Shortage shortage(200000);
            // Computed off the interface thread, the command reports its failure itself.
            command(static_cast<UINT>(id));
        }
        settle();
        // The windows go on painting while the command computes, and say so
        // when the shortage reaches them too.
        boxes().removeAll("Not enough memory for drawing this window.");
        QVERIFY2(boxes().size() == 1, qPrintable(boxes().join(" | ")));
        QCOMPARE(boxes(), QStringList({"Not enough memory for " + name +
                                       ". The command was abandoned; every open document was kept."}));
        QCOMPARE(frames().size(), std::size_t(1));
        const QImage shot = grab(source);
        QCOMPARE(grey(shot, 100, 100), 178);
        QCOMPARE(grey(shot, 129, 128), 254);
        QCOMPARE(source->GetDocument()->docimg.getmember(source->framehwnd).getvbx(), 256);
        // With memory back, the same command works.
        boxes().clear();
        QVERIFY(command(static_cast<UINT>(id)));
        QCOMPARE(frames().size(), std::size_t(2));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    // Beyond QUVO_MAX_MEMORY a command is refused before it allocates: no
    // frame opens and the source stays as it was.
    void aCommandBeyondTheMemoryLimitIsRefusedFirst_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("box");
        // The test pattern is 256 x 256; each result is held once, in its
        // slot, the zoom's twice (made, then copied in on each double click).
        QTest::newRow("FFT") << int(ID_TOOLS_FFT) << "not enough memory for FFT: needs 2.0 MB, 1.0 MB available";
        QTest::newRow("Cohere1") << int(ID_SPECIAL_COHERE1)
                                 << "not enough memory for Cohere1: needs 1.8 MB, 1.0 MB available";
        QTest::newRow("Hann") << int(ID_FILTER_HANN)
                              << "not enough memory for Hann Window: needs 1.8 MB, 1.0 MB available";
        QTest::newRow("ZOOM") << int(ID_TOOLS_ZOOM) << "not enough memory for ZOOM: needs 2.8 MB, 1.0 MB available";
    }
    void aCommandBeyondTheMemoryLimitIsRefusedFirst() {
        QFETCH(int, id);
        QFETCH(QString, box);
        QVERIFY(start());
        CQuvoView* source = activeView();
        grab(source);
        boxes().clear();
        qputenv("QUVO_MAX_MEMORY", "1M");
        command(static_cast<UINT>(id));
        qunsetenv("QUVO_MAX_MEMORY");
        settle();
        QCOMPARE(boxes(), QStringList({box}));
        QCOMPARE(frames().size(), std::size_t(1));
        QCOMPARE(grey(grab(source), 100, 100), 178);
        QCOMPARE(source->GetDocument()->docimg.getmember(source->framehwnd).getvbx(), 256);
        boxes().clear();
        QVERIFY(command(static_cast<UINT>(id)));
        QCOMPARE(frames().size(), std::size_t(2));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(" | ")));
    }

    // Ctrl+S on a document opened from a colour bitmap once replaced the
    // colours with grey without a word.
    void savingOverWhatTheSaveWouldLoseAsksFirst_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("asks");
        QTest::newRow("colour bmp") << "colour.bmp" << true;
        QTest::newRow("grey bmp") << "grey.bmp" << false;
        QTest::newRow("img of three planes") << "planes.img" << true;
        QTest::newRow("img of one plane") << "flat.img" << false;
    }
    void savingOverWhatTheSaveWouldLoseAsksFirst() {
        QFETCH(QString, file);
        QFETCH(bool, asks);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        if (file == "colour.bmp") {
            QVERIFY(QFile::copy(QString::fromStdString(wb::fixture("bmpsuite/g/rgb24.bmp")), path));
        } else if (file == "grey.bmp") {
            QImage g(5, 3, QImage::Format_Grayscale8);
            g.fill(90);
            QVERIFY(g.convertToFormat(QImage::Format_RGB888).save(path, "BMP"));
        } else {
            writeFile(path, QByteArray(16 * 16 * (file == "planes.img" ? 3 : 1), char(40)));
            writeFile(dir.filePath(QFileInfo(file).completeBaseName() + ".inf"),
                      file == "planes.img" ? "16\n16\n3\n" : "16\n16\n1\n");
        }
        const QByteArray before = readFile(path);
        QVERIFY(start({path.toStdString()}));
        grab(activeView());

        for (int answer : {IDNO, IDYES}) {
            boxes().clear();
            g_yesNoAnswer = answer;
            command(ID_FILE_SAVE);
            const bool asked = !boxes().isEmpty() && boxes().front().startsWith("Save over " + path + "?");
            QCOMPARE(asked, asks);
            if (!asks) {
                QCOMPARE(boxes().front(), QString("CQuvoDoc::Serialize ar.IsStoring"));
                break;
            }
            if (answer == IDNO) {
                QCOMPARE(boxes().size(), 1);  // nothing else: no save was begun
                QCOMPARE(readFile(path), before);
            } else {
                QCOMPARE(boxes().value(1), QString("CQuvoDoc::Serialize ar.IsStoring"));
                QVERIFY(readFile(path) != before);
            }
        }
        if (file == "colour.bmp") {
            QVERIFY(boxes().isEmpty() || QImage(path).allGray());
        }
    }

    // Names and places a user's files come with: each gets its message or
    // works, nothing is lost, nothing crashes.
    void oddNamesFoldersAndDisks_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("name with spaces, quotes and accents") << "odd name";
        QTest::newRow("path of more than 500 characters, opened") << "long open";
        QTest::newRow("path of more than 500 characters, saved") << "long save";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("file deleted after the dialog") << "deleted";
        QTest::newRow("full disk") << "full disk";
        QTest::newRow("memory runs out while saving") << "no memory";
        QTest::newRow("FIFO named .bmp") << "fifo";
    }
    void oddNamesFoldersAndDisks() {
        QFETCH(QString, what);
        QTemporaryDir dir;
        QVERIFY(start());
        CQuvoView* pattern = activeView();
        grab(pattern);
        boxes().clear();
        FileDialogAnswer answer;

        // A folder path of more than 500 characters, made of names within the
        // file system's 255.
        const QString deep = dir.filePath(QString(200, 'd') + "/" + QString(200, 'e') + "/" + QString(120, 'f'));
        QVERIFY(QDir().mkpath(deep));
        const QString longName = deep + "/picture.bmp";
        QVERIFY(longName.toUtf8().size() > 500);

        if (what == "odd name") {
            const QString name = dir.filePath(QString::fromUtf8("my \"odd\" 'image' Übergrößé ñ.bmp"));
            QVERIFY(QFile::copy(QString::fromStdString(wb::fixture("bmpsuite/g/rgb24.bmp")), name));
            answer.path = name;
            QVERIFY(command(ID_FILE_OPEN));
            QCOMPARE(theApp.GetOpenDocumentCount(), 2);
            grab(activeView());
            QCOMPARE(QString::fromStdString(caption(frameOf(activeView()))), QFileInfo(name).fileName());
            QCOMPARE(activeView()->imgx, 127);
            const QString saved = dir.filePath(QString::fromUtf8("ça \"va\" 'bien' ø.img"));
            answer.path = saved;
            QVERIFY(command(ID_FILE_SAVE_AS));
            QCOMPARE(readFile(saved).size(), 127 * 64);
            QCOMPARE(readFile(dir.filePath(QString::fromUtf8("ça \"va\" 'bien' ø.inf"))), QByteArray("64\n127\n1\n"));
        } else if (what == "long open") {
            QVERIFY(QFile::copy(QString::fromStdString(wb::fixture("bmpsuite/g/rgb24.bmp")), longName));
            answer.path = longName;
            QVERIFY(command(ID_FILE_OPEN));
            QVERIFY(boxes().contains("VBfns::openfile:bad/long filename? "));
            QCOMPARE(theApp.GetOpenDocumentCount(), 2);
            QCOMPARE(activeView()->GetDocument()->docimg.getmember(frameOf(activeView())->GetSafeHwnd()).getvbx(), 2);
        } else if (what == "long save") {
            answer.path = longName;
            QVERIFY(command(ID_FILE_SAVE_AS));
            QVERIFY(boxes().contains("VBfns::savefile:bad/long filename? "));
            QVERIFY2(boxes().last().startsWith("The document was not saved"), qPrintable(boxes().last()));
            QVERIFY(!QFile::exists(longName));
        } else if (what == "read-only") {
            if (geteuid() == 0)
                QSKIP("root writes into a read-only folder");
            const QString folder = dir.filePath("locked");
            QVERIFY(QDir().mkpath(folder));
            writeFile(folder + "/keep.bmp", "old contents");
            QVERIFY(chmod(folder.toUtf8().constData(), 0555) == 0);
            answer.path = folder + "/keep.bmp";
            QVERIFY(command(ID_FILE_SAVE_AS));
            chmod(folder.toUtf8().constData(), 0755);
            QVERIFY2(boxes().last().startsWith("The document was not saved"), qPrintable(boxes().join(" | ")));
            QCOMPARE(readFile(folder + "/keep.bmp"), QByteArray("old contents"));
        } else if (what == "deleted") {
            const QString name = dir.filePath("gone.bmp");
            QVERIFY(QFile::copy(QString::fromStdString(wb::fixture("bmpsuite/g/rgb24.bmp")), name));
            answer.path = name;
            answer.afterChoosing = [name] { QFile::remove(name); };
            QVERIFY(command(ID_FILE_OPEN));
            QVERIFY2(boxes().size() == 1 && boxes().front().startsWith("Cannot open the file."),
                     qPrintable(boxes().join(" | ")));
            QCOMPARE(theApp.GetOpenDocumentCount(), 1);
        } else if (what == "full disk") {
            const QString name = dir.filePath("full.bmp");
            writeFile(name, "old contents");
            answer.path = name;
            {
                FileSizeLimit limit(4096);
                QVERIFY(command(ID_FILE_SAVE_AS));
            }
            QVERIFY2(boxes().last().startsWith("The document was not saved"), qPrintable(boxes().join(" | ")));
            QCOMPARE(readFile(name), QByteArray("old contents"));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        } else if (what == "no memory") {
            const QString name = dir.filePath("old.bmp");
            writeFile(name, "old contents");
            answer.path = name;
            {
                allocation::Shortage shortage(150000);
                QVERIFY(!command(ID_FILE_SAVE_AS));
            }
            QVERIFY2(boxes().contains("Not enough memory for Save As. The command was abandoned; every open "
                                      "document was kept."),
                     qPrintable(boxes().join(" | ")));
            QCOMPARE(readFile(name), QByteArray("old contents"));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        } else if (what == "fifo") {
            const QString name = dir.filePath("pipe.bmp");
            QVERIFY(mkfifo(name.toUtf8().constData(), 0600) == 0);
            answer.path = name;
            alarm(20);  // opening once waited for a writer for ever
            QVERIFY(command(ID_FILE_OPEN));
            alarm(0);
            QVERIFY2(boxes().contains("VBfns::openbmpfile: not a regular file " + name + " "),
                     qPrintable(boxes().join(" | ")));
        }
        // Whatever happened, the test pattern is still there and drawn.
        QCOMPARE(grey(grab(pattern), 100, 100), 178);
    }
};

int main(int argc, char** argv) {
    prepareTestEnvironment();
    QApplication app(argc, argv);
    AfxInstallFramework();
    installModalRecorder();
    OddInputsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "odd_inputs_test.moc"
