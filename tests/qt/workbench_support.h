// Driving the workbench in a test: start it with a command line, find its
// frames and views, paint, move the pointer, and record its message boxes
// (held back while painting, as in the running program).
#pragma once

#include "childfrm.h"
#include "mainfrm.h"
#include "quvo.h"
#include "quvodoc.h"
#include "quvoview.h"
#include "resource.h"
#include "test_env.h"

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace wb {

// Every box shown since the last clear().
QStringList& boxes();
void installBoxRecorder();

// Runs InitInstance with these arguments; stop() runs ExitInstance.
bool start(const std::vector<std::string>& args = {});
void stop();

CMainFrame* mainFrame();
std::vector<CMDIChildWnd*> frames();  // in the order they were made
CQuvoView* viewOf(CMDIChildWnd* frame);
CQuvoView* activeView();
CMDIChildWnd* frameOf(CQuvoView* view);

// Lets Qt deliver what is pending (paints, held boxes, deferred deletes).
void settle();
// The view's client area as painted now.
QImage grab(CQuvoView* view);
std::string caption(CWnd* wnd);

// Pointer messages at a client position of the view.
void mouseMove(CQuvoView* view, int x, int y);
void doubleClick(CQuvoView* view, int x, int y);
// The text of status pane i after an idle-time update.
std::string pane(int index);

// Runs a command as the menu would, through the main frame.
bool command(UINT id);

std::string fixture(const std::string& relative);

// Answers the file dialogs with path (none chosen when it is empty) and
// records what the last one offered; afterChoosing runs once a path is chosen.
struct FileDialogAnswer {
    QString path;
    CWinApp::FileDialogRequest seen;
    bool asked = false;
    std::function<void()> afterChoosing;
    FileDialogAnswer();
    ~FileDialogAnswer();
    FileDialogAnswer(const FileDialogAnswer&) = delete;
    FileDialogAnswer& operator=(const FileDialogAnswer&) = delete;
};

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);  // empty when it cannot be read
// The grey level of a pixel, or -1 where it has colour.
int grey(const QImage& image, int x, int y);

// Runs fill on the next modal dialog of type D once it shows.
template <class D>
void answerNext(std::function<void(D*)> fill) {
    QTimer::singleShot(0, [fill] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget()))
            fill(dialog);
    });
}

// The main of a workbench test program: its environment, the application,
// the framework and the box recorder, then every slot of a Test.
// beforeFramework runs once the application is made, before the framework.
template <class Test>
int runWorkbenchTests(int argc, char** argv, const std::function<void()>& beforeFramework = {}) {
    prepareTestEnvironment();
    QApplication app(argc, argv);
    if (beforeFramework)
        beforeFramework();
    AfxInstallFramework();
    installBoxRecorder();
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace wb
