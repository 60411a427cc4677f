/*
 * Drives theApp from a test and reads back what it shows. Frames and views are looked up from the
 * current main window at every call, so no window pointer is kept here between runs. Pointer input
 * is synthesized and sent straight to a view's viewport, while commands go through the main frame.
 * Both command() and settle() wait for work computed off the interface thread; settle() then also
 * delivers posted events and the message boxes held back during painting.
 */
#include "workbench_support.h"

#include "command_runner.h"
#include "latest_worker.h"

#include "msgbox.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>

namespace wb {

QStringList& boxes() {
    static QStringList list;
    return list;
}

void installBoxRecorder() {
    AfxInstallGuiMessageBoxHandler([](const QString& text, unsigned) {
        boxes() << text;
        return IDOK;
    });
}

bool start(const std::vector<std::string>& args) {
    theApp.m_args = args;
    const bool ok = theApp.InitInstance() != FALSE;
    settle();
    return ok;
}

void stop() {
    theApp.ExitInstance();
    settle();
}

CMainFrame* mainFrame() { return dynamic_cast<CMainFrame*>(theApp.m_pMainWnd); }

std::vector<CMDIChildWnd*> frames() {
    std::vector<CMDIChildWnd*> out;
    CMainFrame* main = mainFrame();
    if (!main || !main->mdiArea())
        return out;
    // The sub-window list supplies the creation order; each entry is matched back to its
    // CMDIChildWnd.
    for (QMdiSubWindow* sub : main->mdiArea()->subWindowList(QMdiArea::CreationOrder)) {
        for (CMDIChildWnd* child : main->children())
            if (child->subWindow() == sub)
                out.push_back(child);
    }
    return out;
}

CQuvoView* viewOf(CMDIChildWnd* frame) {
    return frame ? dynamic_cast<CQuvoView*>(frame->GetActiveView()) : nullptr;
}

CQuvoView* activeView() {
    CMainFrame* main = mainFrame();
    return main ? viewOf(main->MDIGetActive()) : nullptr;
}

CMDIChildWnd* frameOf(CQuvoView* view) { return view ? dynamic_cast<CMDIChildWnd*>(view->GetParentFrame()) : nullptr; }

void settle() {
    // Commands and mask updates computing off the interface thread finish first.
    CommandRunner::instance().waitIdle();
    LatestWorker::waitIdle();
    // Handling one event can post another, hence several rounds. Deferred deletes are sent
    // explicitly because processEvents() alone may leave them queued.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Last, so that boxes raised by the paints just delivered reach the recorder too.
    AfxFlushHeldMessageBoxes();
}

QImage grab(CQuvoView* view) {
    auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
    QImage image = area->viewport()->grab().toImage();
    settle();
    return image;
}

std::string caption(CWnd* wnd) { return wnd ? wnd->GetWindowTextString() : std::string(); }

namespace {
void sendMouse(CQuvoView* view, QEvent::Type type, int x, int y) {
    auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
    const QPointF pos(x, y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, area->viewport()->mapToGlobal(pos), button,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area->viewport(), &event);
}
}  // namespace

void mouseMove(CQuvoView* view, int x, int y) { sendMouse(view, QEvent::MouseMove, x, y); }

void doubleClick(CQuvoView* view, int x, int y) { sendMouse(view, QEvent::MouseButtonDblClick, x, y); }

std::string pane(int index) {
    theApp.OnIdle(0);
    return mainFrame()->statusbar.GetPaneText(index);
}

bool command(UINT id) {
    const bool handled = mainFrame()->ExecuteCommand(id);
    // The computation has finished on return, but settle() is not called here, so boxes and
    // deferred deletes may still be pending.
    CommandRunner::instance().waitIdle();
    LatestWorker::waitIdle();
    return handled;
}

std::string fixture(const std::string& relative) { return std::string(QUVO_FIXTURES) + "/" + relative; }

FileDialogAnswer::FileDialogAnswer() {
    // The hook keeps this object's address, which is why copying is deleted and the destructor
    // clears the hook.
    CWinApp::SetFileDialogHook([this](const CWinApp::FileDialogRequest& r, QString& chosen) {
        seen = r;
        asked = true;
        chosen = path;
        if (!path.isEmpty() && afterChoosing)
            afterChoosing();
        return !path.isEmpty();
    });
}

FileDialogAnswer::~FileDialogAnswer() { CWinApp::SetFileDialogHook({}); }

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int grey(const QImage& image, int x, int y) {
    // Equal channels give their level: (77, 77, 77) yields 77, while (77, 77, 78) yields -1.
    const QRgb p = image.pixel(x, y);
    return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) ? qRed(p) : -1;
}

}  // namespace wb
