// Menus reachable by key (one letter per entry, none shared, the window list
// included), the shortcuts, Image > Find Command, and numbers read alike in
// every dialog whatever the locale.
#include "workbench_support.h"

#include "afxres.h"
#include "command_finder.h"
#include "display_dialogs.h"
#include "operations.h"
#include "selection_dialog.h"
#include "sigmadialog.h"
#include "test_env.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include <functional>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

using namespace wb;

namespace {

// Every problem of one menu and its submenus: entries without a letter and
// letters given to more than one entry, each naming the menu and the entries.
void checkLetters(QMenu* menu, const QString& name, QStringList& problems) {
    // Emitting the signal by name runs whatever is connected to it without popping the menu up, so
    // entries filled in on opening are there before the loop below reads them.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    // The map belongs to one call, so a submenu may reuse a letter of its parent. Only entries on
    // the same level compete.
    std::map<QChar, QStringList> byKey;
    for (QAction* a : menu->actions()) {
        // The greyed "Recent File" stands in for an empty list; nothing runs from it.
        if (a->isSeparator() || (!a->isEnabled() && !a->property("quvoCommandId").isValid()))
            continue;
        // A null key is reported at once and kept out of the map. Otherwise two entries without a
        // letter would also be reported as sharing one.
        const QChar key = AfxMnemonic(a->text());
        if (key.isNull())
            problems << QStringLiteral("menu %1: \"%2\" has no letter").arg(name, a->text());
        else
            byKey[key.toLower()] << a->text();
        // The path grows on the way down, "View" becoming "View > Spectrum Display", so a problem
        // deep in the tree can be found from its message.
        if (QMenu* sub = a->menu())
            checkLetters(sub, name + " > " + CommandFinder::plainText(a->text()), problems);
    }
    for (const auto& [key, texts] : byKey)
        if (texts.size() > 1)
            problems << QStringLiteral("menu %1: %2 share the letter %3").arg(name, "\"" + texts.join("\", \"") + "\"",
                                                                              QString(key));
}

// Describes the menu bar as it is at the moment of the call, so it has to be called again after
// the menu resource changes.
QStringList menuProblems() {
    QStringList problems;
    QMenuBar* bar = mainFrame()->mainWindow()->menuBar();
    std::map<QChar, QStringList> titles;
    for (QAction* a : bar->actions()) {
        // A title without a letter is filed under the null key, which toLower() leaves null. The
        // loop below therefore reports even a single such title, while a real letter is a problem
        // only from its second title on.
        titles[AfxMnemonic(a->text()).toLower()] << a->text();
        if (QMenu* m = a->menu())
            checkLetters(m, CommandFinder::plainText(a->text()), problems);
    }
    for (const auto& [key, texts] : titles)
        if (key.isNull() || texts.size() > 1)
            problems << QStringLiteral("menu bar: \"%1\" share a letter or have none").arg(texts.join("\", \""));
    return problems;
}

// The title is compared with its '&' still in it, so moving the letter in the resource makes this
// return null. The caller checks for that.
QMenu* windowMenu() {
    for (QAction* a : mainFrame()->mainWindow()->menuBar()->actions())
        if (a->text() == "&Window")
            return a->menu();
    return nullptr;
}


// Each dialog that takes a number: the text typed into its first number
// field, then OK; the number it read, none when it refused.
struct NumberDialog {
    const char* name;
    // Builds a new dialog on each call, so no earlier text is left in it and it is made under the
    // default locale in force at that moment.
    std::function<std::optional<double>(const QString&)> read;
};

// No dialog is shown: the text is set and accept() is called directly. QDialog's result starts as
// Rejected, so a dialog that refuses its input and stays open comes back as nullopt.
std::vector<NumberDialog> numberDialogs() {
    return {
        {"Gaussian Smooth",
         [](const QString& t) -> std::optional<double> {
             // The 2.0 handed in is none of the numbers the test expects, so it cannot pass for a
             // number read from the text.
             SigmaDialog d("Gaussian Smooth", "", quvo::operationOfCommand(ID_FILTER_GAUSS)->arguments.list, {2.0});
             d.findChild<QLineEdit*>("sigma1")->setText(t);
             d.accept();
             return d.result() == QDialog::Accepted ? std::optional(d.accepted().at(0)) : std::nullopt;
         }},
        {"Display Range",
         [](const QString& t) -> std::optional<double> {
             // Declared before the dialog and so destroyed after it, which keeps the samples alive
             // for as long as the dialog may look at them.
             std::vector<float> v{0, 1, 2, 3};
             DisplayRangeDialog d(Farray(2, 2, v.data(), "v"), std::nullopt);
             d.findChild<QLineEdit*>("minimum")->setText(t);
             // The upper end lies far above the largest minimum tried, 5000.5, so a refusal comes
             // from the text under test and not from a reversed range. It has no separator that a
             // locale could read differently.
             d.findChild<QLineEdit*>("maximum")->setText("1e9");
             d.accept();
             return d.result() == QDialog::Accepted ? std::optional(d.chosen()->lo) : std::nullopt;
         }},
        {"Properties",
         [](const QString& t) -> std::optional<double> {
             PixelSizeDialog d(quvo::makePixelSize(1, 1, quvo::LengthUnit::nm));
             d.findChild<QLineEdit*>("pixelWidth")->setText(t);
             d.accept();
             return d.result() == QDialog::Accepted ? std::optional(d.chosen().width) : std::nullopt;
         }},
        {"Selection",
         [](const QString& t) -> std::optional<double> {
             // An image size of 10000 leaves room for the 5000.5 among the inputs, so that number
             // is not out of bounds.
             SelectionDialog d(Selection::Tool::line, std::nullopt, std::nullopt, QSize(10000, 10000), {});
             d.findChild<QLineEdit*>("x")->setText(t);
             d.accept();
             return d.result() == QDialog::Accepted ? std::optional(d.line()->x1()) : std::nullopt;
         }},
    };
}

}  // namespace

class UsabilityTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function, so window counts and captions start afresh and the tests do
    // not depend on their order.
    void init() { QVERIFY(start()); }
    // Qt Test also calls this after a test that returned early from a failed check, so the tests
    // need no clean-up of the workbench themselves.
    void cleanup() { stop(); }

    void everyMenuEntryHasALetterOfItsOwn() {
        // Without a document, then with one.
        mainFrame()->SetMenuResource(IDR_MAINFRAME);
        // Problems from both menu resources are gathered before the one check at the end, so a
        // single failure lists them together.
        QStringList problems = menuProblems();
        mainFrame()->SetMenuResource(IDR_BMPTYPE);
        problems += menuProblems();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    void windowListFromTenOnTakesFreeLetters() {
        // Twelve windows, one with an '&' in its caption.
        for (int i = 0; i < 11; ++i)
            QVERIFY(command(ID_SPECIAL_SMOOTH3X3));
        settle();
        // In menu text a lone '&' marks the letter, so the window list has to double the one from
        // the caption. The last entry below is therefore "a&&b".
        frames().back()->SetWindowText("a&b");
        QMenu* menu = windowMenu();
        QVERIFY(menu);
        QStringList problems;
        // Fixed entries and window entries go through the same map, so a window letter that
        // repeats one of a command is found here.
        checkLetters(menu, "Window", problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QStringList list;
        // Window entries are told from the commands by being checkable. The count of 12 below
        // fails if a command of this menu becomes checkable too.
        for (QAction* a : menu->actions())
            if (a->isCheckable())
                list << a->text();
        QCOMPARE(list.size(), 12);
        // The first nine windows use their digit. Each smoothing works on the window before it, so
        // the tenth caption ends in nine suffixes. Its letter is b because a is taken, and with c
        // taken as well the order leaves d for the eleventh and e for the twelfth.
        QCOMPARE(list[0], QString("&1 Empty (Test Pattern)"));
        // a, c, n and t belong to Arrange Icons, Cascade, New Window and Tile.
        QCOMPARE(list[9], QString("&b 10 Empty (Test Pattern):smooth3x3:smooth3x3:smooth3x3:smooth3x3:smooth3x3:"
                                  "smooth3x3:smooth3x3:smooth3x3:smooth3x3"));
        QCOMPARE(list[11], QString("&e 12 a&&b"));
    }

    void shortcutsAreGivenOnceEach() {
        const struct {
            UINT id;
            QKeySequence key;
        } wanted[] = {
            {ID_TOOLS_FFT, QKeySequence(Qt::CTRL | Qt::Key_F)},
            {ID_TOOLS_IFT, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
            {ID_ANALYZE_PEAKS, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
            {ID_IMAGE_DISPLAY_RANGE, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
            {ID_FILE_CLOSE, QKeySequence(Qt::CTRL | Qt::Key_W)},
            {ID_IMAGE_FIND_COMMAND, QKeySequence(Qt::CTRL | Qt::Key_L)},
        };
        // Tests for containment, so a command may have further keys beside the one listed.
        for (const auto& w : wanted)
            QVERIFY2(mainFrame()->commandAction(w.id)->shortcuts().contains(w.key), qPrintable(w.key.toString()));
        // A window's own menu takes none of those keys: two owners make a key do nothing.
        QVERIFY(command(ID_TOOLS_FFT));
        // Qt gives the Close entry of a subwindow's system menu the platform's standard close
        // keys, which can include Ctrl+W, the key wanted for ID_FILE_CLOSE above. The FFT is run
        // first so that the menu of a window opened by a command is examined too.
        for (CMDIChildWnd* frame : frames())
            for (QAction* a : frame->subWindow()->systemMenu()->actions())
                for (const auto& w : wanted)
                    QVERIFY2(!a->shortcuts().contains(w.key), qPrintable(a->text() + " " + w.key.toString()));
        std::map<QString, UINT> owner;
        for (const Accelerator& a : *CResources::instance().accelerators(IDR_MAINFRAME)) {
            const QString key = a.key.toString();
            // emplace() keeps the first owner of a key. A repeated row with the same command
            // passes, and a second command on that key fails with both ids in the message.
            const auto [it, fresh] = owner.emplace(key, a.id);
            QVERIFY2(fresh || it->second == a.id,
                     qPrintable(QStringLiteral("%1 runs both %2 and %3").arg(key).arg(it->second).arg(a.id)));
        }
    }

    void everyDialogReadsNumbersAlike() {
        // Holds the default locale of this moment, to be put back at the end.
        const QLocale before;
        const struct {
            QLocale locale;
            bool comma;
        } locales[] = {{QLocale::c(), false},
                       {QLocale(QLocale::English, QLocale::UnitedStates), false},
                       {QLocale(QLocale::German, QLocale::Germany), true},
                       {QLocale(QLocale::French, QLocale::France), true}};
        // The input, what it reads as in the C form, and under a decimal comma.
        const struct {
            const char* text;
            // nullopt means the dialog must refuse. "1,000" is 1 under a decimal comma and refused
            // under a point, never 1000. "5.000,5" is refused everywhere, as group separators are
            // not accepted, and "2.5" stays 2.5 in German, where the point groups digits.
            std::optional<double> point, comma;
        } inputs[] = {
            {"2.5", 2.5, 2.5},         {" 2.5 ", 2.5, 2.5},         {"+2.5", 2.5, 2.5},
            {"2,5", std::nullopt, 2.5}, {"1e1", 10.0, 10.0},         {"1,000", std::nullopt, 1.0},
            {"5000,5", std::nullopt, 5000.5}, {"5.000,5", std::nullopt, std::nullopt},
            {"2,5,1", std::nullopt, std::nullopt}, {"abc", std::nullopt, std::nullopt},
            {"", std::nullopt, std::nullopt},      {"inf", std::nullopt, std::nullopt},
        };
        QStringList problems;
        for (const auto& l : locales) {
            // Must come before the dialogs are made, since a widget takes up the default locale
            // when it is constructed.
            QLocale::setDefault(l.locale);
            for (const NumberDialog& dialog : numberDialogs())
                for (const auto& in : inputs) {
                    const std::optional<double> want = l.comma ? in.comma : in.point;
                    const std::optional<double> got = dialog.read(QString::fromUtf8(in.text));
                    // Either side may be empty. fabs() is reached only when both have a number,
                    // because the first test has already caught the case of just one.
                    if (want.has_value() != got.has_value() || (want && std::fabs(*want - *got) > 1e-12))
                        problems << QStringLiteral("%1, %2, \"%3\": read %4, wanted %5")
                                        .arg(l.locale.name(), dialog.name, in.text,
                                             got ? QString::number(*got) : "nothing",
                                             want ? QString::number(*want) : "nothing");
                }
        }
        // Restored before the check, which returns from the function on failure and would leave
        // the later tests running in the last locale of the table.
        QLocale::setDefault(before);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    void findCommandFiltersEveryMenuAndRunsTheChoice() {
        QMenuBar* bar = mainFrame()->mainWindow()->menuBar();
        {
            CommandFinder finder(bar);
            // The lower-case filter has to find "Gaussian", so the match ignores case.
            finder.setFilter("gauss");
            QCOMPARE(finder.shown(), QStringList{"Filter > Gaussian Smooth..."});
            // The two words stand on different levels of the path, so the filter is matched word
            // by word and not as one run of text.
            finder.setFilter("spectrum phase");
            QCOMPARE(finder.shown(), QStringList{"View > Spectrum Display > Phase"});
            // Open windows are found as well, by the plain text of their entry in the window list,
            // "1 Empty (Test Pattern)" without its '&'.
            finder.setFilter("Window 1 Empty");
            QCOMPARE(finder.shown().size(), 1);
            finder.setFilter("no such command");
            QVERIFY(finder.shown().isEmpty());
            QVERIFY(!finder.chosen());
            // Disabled entries are listed but cannot run (no mask on a plain image).
            finder.setFilter("clear mask");
            QCOMPARE(finder.shown().size(), 1);
            QVERIFY(!finder.chosen());
        }
        // Ctrl+L's command, typed into and run with Enter.
        const std::size_t before = frames().size();
        // Queued before the command is given, because the command does not return while its modal
        // dialog is open. The timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<CommandFinder*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QTest::keyClicks(dialog->findChild<QLineEdit*>("filter"), "cohere2");
            // Enter in the filter field has to run the choice and close the dialog. Only then does
            // the command() call below return.
            QTest::keyClick(dialog->findChild<QLineEdit*>("filter"), Qt::Key_Return);
        });
        QVERIFY(command(ID_IMAGE_FIND_COMMAND));
        settle();
        // One more window, with the command's name in its caption, shows that the chosen entry ran
        // and ran once.
        QCOMPARE(frames().size(), before + 1);
        QCOMPARE(caption(frames().back()), std::string("Empty (Test Pattern):Cohere2"));
    }
};

int main(int argc, char** argv) { return runWorkbenchTests<UsabilityTest>(argc, argv); }

#include "usability_workbench_test.moc"
