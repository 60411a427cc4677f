// Under a locale that writes a decimal comma (LC_ALL=de_DE.UTF-8, made by the
// test set-up when the machine lacks it) the workbench still writes numbers
// with the decimal point.
#include "workbench_support.h"

#include "test_env.h"

#include <QApplication>
#include <QTest>

#include <clocale>
#include <cstdio>
#include <vector>

using namespace wb;

namespace {
// What the C library wrote for 1.5 once Qt had taken the locale from the environment.
std::string g_before;
}  // namespace

class CommaLocaleTest : public QObject {
    Q_OBJECT

private slots:
    void theEnvironmentAsksForADecimalComma() {
        QVERIFY2(g_before == "1,5", ("the comma locale is not in effect: " + g_before).c_str());
    }

    void statusPanesWriteTheDecimalPoint() {
        QVERIFY(start());
        CQuvoView* view = activeView();
        std::vector<float> values(16 * 16, 1.5f);
        values[3 * 16 + 4] = -2.25f;
        view->GetDocument()->docimg.addmember(VBfns(Farray(16, 16, values.data(), "halves")),
                                              frameOf(view)->GetSafeHwnd());
        view->setScale({4, 1});
        grab(view);
        mouseMove(view, 4 * 3 + 1, 4 * 4 + 2);
        QCOMPARE(pane(3), std::string("(x,y)= -2.25"));
        QCOMPARE(pane(mainFrame()->statusbar.CommandToIndex(ID_INDICATOR_EXACT)), std::string("x 3  y 4  value -2.25"));
        view->setScale({1, 2});
        QCOMPARE(pane(mainFrame()->statusbar.CommandToIndex(ID_INDICATOR_SCALE)), std::string("50%"));
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        QCOMPARE(std::string(text), std::string("1.5"));
        stop();
    }
};

int main(int argc, char** argv) {
    // What the C library prints once the application is made, before the
    // framework starts.
    return runWorkbenchTests<CommaLocaleTest>(argc, argv, [] {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        g_before = text;
    });
}

#include "comma_locale_test.moc"
