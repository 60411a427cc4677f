/*
 * Routes message boxes from the framework's handler to a presenter or a modal QMessageBox.
 * guiHandler picks one of three paths: requeue to the application's thread, hold until painting
 * ends, or show at once; only the last returns the user's real answer. The paths share one
 * BoxState, in which CPaintScope marks painting and AfxFlushHeldMessageBoxes empties the queue
 * from the event loop.
 */
#include "msgbox.h"

#include "afxwin.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <deque>
#include <set>
#include <string>
#include <utility>

namespace {

struct HeldBox {
    QString text;
    unsigned type;
};

struct BoxState {
    BoxPresenter presenter;
    int paintingHwnd = 0;
    int paintDepth = 0;
    std::deque<HeldBox> held;
    // Pairs of painting window and text already held once. Entries are never erased, so a repeat
    // from the same hwnd stays silent for the rest of the run.
    std::set<std::pair<int, std::string>> shownFromPaint;
    bool flushScheduled = false;
    bool flushing = false;
};

BoxState& state() {
    static BoxState s;
    return s;
}

// The low four bits select the button set, so icon bits don't matter: MB_YESNO with any icon gives
// IDYES, and MB_OKCANCEL gives IDOK, never a cancel.
int answerWithoutAsking(unsigned type) {
    switch (type & 0xF) {
    case MB_YESNO:
        return IDYES;
    default:
        return IDOK;
    }
}

// However many boxes one paint holds, a single zero-delay timer is pending. With no application
// object nothing is scheduled, and held boxes wait for a direct flush.
void scheduleFlush() {
    BoxState& s = state();
    if (s.flushScheduled || !QCoreApplication::instance())
        return;
    s.flushScheduled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] { AfxFlushHeldMessageBoxes(); });
}

int guiHandler(const char* text, unsigned type) {
    BoxState& s = state();
    const QString qtext = QString::fromUtf8(text ? text : "");
    // A command computing off the interface thread: the box shows there, as
    // soon as the event loop gets to it, and the command goes on with the
    // answer an OK box gives rather than waiting for it.
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [qtext, type] { guiHandler(qtext.toUtf8().constData(), type); }, Qt::QueuedConnection);
        return answerWithoutAsking(type);
    }
    if (s.paintDepth > 0) {
        if (!s.shownFromPaint.insert({s.paintingHwnd, text ? text : ""}).second)
            return answerWithoutAsking(type);
        s.held.push_back({qtext, type});
        scheduleFlush();
        return answerWithoutAsking(type);
    }
    return s.presenter ? s.presenter(qtext, type) : AfxShowQMessageBox(qtext, type);
}

}  // namespace

int AfxShowQMessageBox(const QString& text, unsigned type) {
    QMessageBox::Icon icon = QMessageBox::Warning;
    switch (type & 0xF0) {
    case MB_ICONHAND:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    default:
        // No icon bits given: a yes/no box gets the question mark, anything else the warning sign.
        icon = (type & 0xF) == MB_YESNO ? QMessageBox::Question : QMessageBox::Warning;
        break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if ((type & 0xF) == MB_OKCANCEL)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    else if ((type & 0xF) == MB_YESNO)
        buttons = QMessageBox::Yes | QMessageBox::No;

    QWidget* parent = QApplication::activeWindow();
    if (!parent) {
        if (CWnd* main = AfxGetMainWnd())
            parent = main->GetWidget();
    }
    QMessageBox box(icon, QString::fromUtf8(AfxGetAppName()), text, buttons, parent);
    // A wait cursor set around a long command must not hide the box's buttons.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int button = box.exec();
    if (waiting)
        QApplication::restoreOverrideCursor();
    switch (button) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

void AfxInstallGuiMessageBoxHandler(BoxPresenter presenter) {
    state().presenter = std::move(presenter);
    SetMessageBoxHandler(guiHandler);
}

// The scheduled flag drops first, so a box held while this loop shows another can queue a new
// flush. That flush may run inside the modal loop and returns at once, leaving the box to this
// loop.
void AfxFlushHeldMessageBoxes() {
    BoxState& s = state();
    s.flushScheduled = false;
    if (s.flushing)
        return;  // the running flush picks up what was added
    s.flushing = true;
    while (!s.held.empty()) {
        HeldBox box = std::move(s.held.front());
        // Removed before it is shown, because showing may run events that append to the queue.
        s.held.pop_front();
        if (s.presenter)
            s.presenter(box.text, box.type);
        else
            AfxShowQMessageBox(box.text, box.type);
    }
    s.flushing = false;
}

// Scopes nest: if 7 paints inside 5, the inner destructor puts 5 back and depth falls from 2 to 1,
// so boxes are still held.
CPaintScope::CPaintScope(int hwnd) : m_previous(state().paintingHwnd) {
    state().paintingHwnd = hwnd;
    ++state().paintDepth;
}

CPaintScope::~CPaintScope() {
    state().paintingHwnd = m_previous;
    --state().paintDepth;
}

bool CPaintScope::active() { return state().paintDepth > 0; }
