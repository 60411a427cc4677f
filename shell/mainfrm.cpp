/*
 * Builds the main frame's toolbars and status bar, routes its commands and keeps the pane texts in
 * step with the active image view. The constructor ties command and pane ids to handlers, and
 * OnCreate makes the bars that show them. Views write posmode, posx, posy, posval and exact; the
 * pane handlers only format those fields when asked to update. The scale pane works differently
 * and asks the active view itself. When another window becomes active, the shared fields are
 * blanked first and then refilled by that window's view.
 */
#include "mainfrm.h"

#include "command_finder.h"

#include "quvoview.h"
#include "resource.h"
#include "zoom_steps.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>

#include <cstdio>

IMPLEMENT_DYNAMIC(CMainFrame, CMDIFrameWnd)

namespace {

const UINT indicators[] = {
    ID_SEPARATOR,  // prompts and messages
    ID_INDICATOR_X,
    ID_INDICATOR_Y,
    ID_INDICATOR_Z,
    ID_INDICATOR_EXACT,
    ID_INDICATOR_SCALE,
};

// The pane text for the readout mode: format0 in x/y mode, format1 in u/v mode,
// a single blank otherwise.
void setReadout(CCmdUI* pCmdUI, int mode, const char* format0, const char* format1, float value) {
    pCmdUI->Enable();
    // The blank is what remains for a mode other than 0 or 1. In mode 0 with "x=%6.3g", the value
    // 0.12345 gives "x= 0.123": three significant digits padded to six characters. snprintf cuts a
    // longer text to the buffer.
    char text[64] = " ";
    if (mode == 0)
        std::snprintf(text, sizeof text, format0, static_cast<double>(value));
    else if (mode == 1)
        std::snprintf(text, sizeof text, format1, static_cast<double>(value));
    pCmdUI->SetText(text);
}

}  // namespace

CMainFrame::CMainFrame() {
    OnCommandId(ID_FILE_NEW, &CMainFrame::OnFileNew);
    OnCommandId(ID_HELP_FINDER, &CFrameWnd::OnHelpFinder);
    OnCommandId(ID_HELP, &CFrameWnd::OnHelp);
    OnCommandId(ID_CONTEXT_HELP, &CFrameWnd::OnContextHelp);
    OnCommandId(ID_DEFAULT_HELP, &CFrameWnd::OnDefaultHelp);
    OnUpdateId(ID_INDICATOR_X, &CMainFrame::OnUpdatePaneX);
    OnUpdateId(ID_INDICATOR_Y, &CMainFrame::OnUpdatePaneY);
    OnUpdateId(ID_INDICATOR_Z, &CMainFrame::OnUpdatePaneZ);
    OnUpdateId(ID_INDICATOR_EXACT, &CMainFrame::OnUpdatePaneExact);
    OnUpdateId(ID_INDICATOR_SCALE, &CMainFrame::OnUpdatePaneScale);
    OnCommandId(ID_WINDOW_TILE_HORZ, &CMainFrame::OnWindowTileAndFit);
    OnCommandId(ID_IMAGE_FIND_COMMAND, &CMainFrame::OnImageFindCommand);
}

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) { return CMDIFrameWnd::PreCreateWindow(cs); }

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    // The base class goes first because the bars below are created as children of this window.
    // Returning -1 is how OnCreate tells the framework to give up the window.
    if (CMDIFrameWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (!toolbar.CreateEx(this, TBSTYLE_FLAT,
                          WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY |
                              CBRS_SIZE_DYNAMIC) ||
        !toolbar.LoadToolBar(IDR_MAINFRAME)) {
        std::fputs("Failed to create toolbar\n", stderr);
        return -1;
    }
    if (!statusbar.Create(this) ||
        !statusbar.SetIndicators(indicators, static_cast<int>(sizeof indicators / sizeof indicators[0]))) {
        std::fputs("Failed to create status bar\n", stderr);
        return -1;
    }
    // Both the bar and the frame have to allow docking before DockControlBar can place the bar.
    toolbar.EnableDocking(CBRS_ALIGN_ANY);
    EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&toolbar);
    // Zoom In, Zoom Out and Fit to Window, then the selection tools, beside the main toolbar.
    AddToolBar(zoombar, IDR_ZOOMBAR, ID_ZOOMBAR, "zoombar", "Zoom");
    AddToolBar(selectbar, IDR_SELECTBAR, ID_SELECTBAR, "selectbar", "Selection");
    return 0;
}

// A failure here just leaves the bar out and the frame still opens, whereas OnCreate gives up when
// the main toolbar or the status bar fails. The object name identifies the bar to Qt's saveState
// and restoreState, so it should be unique and stay the same.
void CMainFrame::AddToolBar(CToolBar& bar, UINT resource, UINT id, const char* name, const char* title) {
    if (!bar.CreateEx(this, TBSTYLE_FLAT,
                      WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC,
                      CRect(0, 0, 0, 0), id) ||
        !bar.LoadToolBar(resource))
        return;
    bar.toolBar()->setObjectName(QString::fromLatin1(name));
    bar.toolBar()->setWindowTitle(QString::fromLatin1(title));
    bar.EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&bar);
}

// New opens a new document with the test pattern, as the start does; the
// view hands it on here.
void CMainFrame::OnFileNew() {
    if (CWinApp* app = AfxGetApp())
        app->OnFileNew();
}

void CMainFrame::OnUpdatePaneX(CCmdUI* pCmdUI) { setReadout(pCmdUI, posmode, "x=%6.3g", "u=%6.3g", posx); }

void CMainFrame::OnUpdatePaneY(CCmdUI* pCmdUI) { setReadout(pCmdUI, posmode, "y=%6.3g", "v=%6.3g", posy); }

void CMainFrame::OnUpdatePaneZ(CCmdUI* pCmdUI) {
    setReadout(pCmdUI, posmode, "(x,y)=%6.3g", "|u,v|=%6.3g", posval);
}

void CMainFrame::OnUpdatePaneExact(CCmdUI* pCmdUI) {
    pCmdUI->Enable();
    pCmdUI->SetText(posmode == 0 || posmode == 1 ? (exact.empty() ? " " : exact.c_str()) : " ");
}

void CMainFrame::OnUpdatePaneScale(CCmdUI* pCmdUI) {
    pCmdUI->Enable();
    // No active child, or an active view of another class, gives null and so a blank pane.
    auto* view = MDIGetActive() ? dynamic_cast<CQuvoView*>(MDIGetActive()->GetActiveView()) : nullptr;
    pCmdUI->SetText(view ? zoom::percent(view->scale()).c_str() : " ");
}

void CMainFrame::OnWindowTileAndFit() {
    // Tiling comes before fitting, because each view is fitted to the size its window has just
    // been given.
    MDITile();
    for (CMDIChildWnd* child : children())
        if (auto* view = dynamic_cast<CQuvoView*>(child->GetActiveView()))
            view->zoomToFit();
}

void CMainFrame::OnActiveSubWindowChanged(QMdiSubWindow* sub) {
    // Blanking before the search means the old window's readout cannot linger: if no child owns
    // sub, or its view is not a CQuvoView, the panes stay blank. The old posx, posy and posval may
    // remain, since mode -1 hides them.
    posmode = -1;
    exact.clear();
    for (CMDIChildWnd* child : children())
        if (child->subWindow() == sub)
            if (auto* view = dynamic_cast<CQuvoView*>(child->GetActiveView()))
                view->refreshReadout();
}

void CMainFrame::OnImageFindCommand() {
    QMainWindow* w = mainWindow();
    if (!w)
        return;
    // exec() blocks until the dialog closes. The chosen action is then held in a QPointer, which
    // turns null if the action is deleted, so an entry that has vanished is skipped.
    CommandFinder finder(w->menuBar(), commandAction(ID_IMAGE_FIND_COMMAND), w);
    if (finder.exec() != QDialog::Accepted)
        return;
    // The entry runs once the finder is gone, as it would from its menu.
    if (QPointer<QAction> chosen = finder.chosen())
        chosen->trigger();
}
