// Frame windows: the MDI main frame on a QMainWindow with a QMdiArea, and the
// MDI child frames on QMdiSubWindows.
#include "afxwin.h"
#include "qtwidgets_p.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMdiArea>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

// Ties frame objects to Qt widgets that point back to them, so that closing, dropping and
// activating in Qt reach the frame, while a child frame and its widget can each start the teardown
// of the pair. Commands and their update queries go from the active child's view through that
// child to the main frame and then to the application. The main frame keeps its children in
// m_children in activation order, and m_pActiveChild decides the command target, the menu and the
// title. LoadFrame has to make the widget before a frame can be shown or activated, and
// m_bDestroying stops a teardown from being entered twice.
IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)
IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)
IMPLEMENT_DYNAMIC(CMDIFrameWnd, CFrameWnd)

// ---- widgets ------------------------------------------------------------------------

MainFrameWidget::MainFrameWidget(CMDIFrameWnd* owner) : WndLink(owner) {
    setObjectName(QStringLiteral("mainframe"));
}

// Runs when Qt deletes the widget before the frame has let go of it. The frame must hear of it
// here, since it would otherwise go on as if it had a window; a null m_owner means there is nobody
// left to tell.
MainFrameWidget::~MainFrameWidget() {
    if (m_owner)
        m_owner->OnWidgetDestroyed();
}

void MainFrameWidget::closeEvent(QCloseEvent* event) {
    if (frame() && !frame()->OnClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // The program ends with its main window, whatever other windows are open.
    QCoreApplication::quit();
}

// Accepting here is what makes Qt deliver the later drop. The test is for URLs of any kind;
// dropEvent sorts out the local files.
void MainFrameWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainFrameWidget::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    // With no local file among the URLs the event is left unaccepted and nothing opens. A mixed
    // drop of a web link and two files passes on the two files.
    if (paths.isEmpty() || !frame())
        return;
    event->acceptProposedAction();
    frame()->OnDropFiles(paths);
}

ChildFrameWidget::ChildFrameWidget(CMDIChildWnd* owner) : WndLink(owner) {
    setObjectName(QStringLiteral("childframe"));
    // The frame object decides when the widget dies: DestroyWindow detaches it and releases it.
    // Deletion by Qt on close would be a second, competing path.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

ChildFrameWidget::~ChildFrameWidget() {
    if (m_owner)
        m_owner->OnWidgetDestroyed();
}

// Closing asks the document first, and a refusal leaves both the window and its views untouched. A
// frame without an active view has no document to ask and closes at once.
void ChildFrameWidget::closeEvent(QCloseEvent* event) {
    CMDIChildWnd* f = frame();
    if (!f) {
        event->accept();
        return;
    }
    CDocument* doc = f->GetActiveDocument();
    if (doc && !doc->CanCloseFrame(f)) {
        event->ignore();
        return;
    }
    event->accept();
    // This deletes the frame object, so f must not be used afterwards. The widget itself outlives
    // this handler, because ReleaseWidget leaves its deletion to the event loop.
    f->DestroyWindow();
}

// ---- CFrameWnd ----------------------------------------------------------------------

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
    m_bDestroying = true;
    // The loop ends because a view's destructor takes the view off m_views through RemoveView. A
    // view that did not do so would be deleted again on the next turn.
    while (!m_views.empty())
        delete m_views.back();
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

int CFrameWnd::OnCreate(LPCREATESTRUCT) { return 0; }

// A context without a view class is no error: the frame is then made empty. FALSE means that a
// view was asked for and could not be made, which makes the child's LoadFrame fail.
BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) {
    if (pContext && pContext->m_pNewViewClass)
        return CreateView(pContext) ? TRUE : FALSE;
    return TRUE;
}

// Makes the view from its runtime class, so the object may turn out to be something other than a
// CView. Whatever was made is deleted on both failure paths, and the caller gets null; pContext
// itself must not be null.
CView* CFrameWnd::CreateView(CCreateContext* pContext) {
    CObject* obj = AfxCreateObject(pContext->m_pNewViewClass);
    auto* view = dynamic_cast<CView*>(obj);
    if (!view) {
        delete obj;
        return nullptr;
    }
    if (!view->Create(this, pContext)) {
        delete view;
        return nullptr;
    }
    return view;
}

void CFrameWnd::AddView(CView* pView) { m_views.push_back(pView); }

// Keeps m_pViewActive from pointing to a view that is gone: if A of A and B was active and is
// removed, B takes over. Removing a view that is not in the list changes nothing.
void CFrameWnd::RemoveView(CView* pView) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), pView), m_views.end());
    if (m_pViewActive == pView)
        m_pViewActive = m_views.empty() ? nullptr : m_views.front();
}

void CFrameWnd::SetActiveView(CView* pView) { m_pViewActive = pView; }

// The document is reached through the active view, so a frame whose views are gone reports none
// even while the document still exists.
CDocument* CFrameWnd::GetActiveDocument() {
    return m_pViewActive ? m_pViewActive->GetDocument() : nullptr;
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL bMakeVisible) {
    if (!m_pViewActive && !m_views.empty())
        SetActiveView(m_views.front());
    // The loop runs over a copy because OnInitialUpdate is free to add views to the frame, which
    // could move the storage of m_views under a running loop.
    const std::vector<CView*> views = m_views;
    for (CView* v : views) {
        if (!v->m_bInitialUpdateDone) {
            // Set before the call, so that a nested InitialUpdateFrame does not send the same view
            // a second initial update. Repeated calls later reach just the views added since.
            v->m_bInitialUpdateDone = true;
            v->OnInitialUpdate();
        }
    }
    if (bMakeVisible) {
        ActivateFrame();
        OnUpdateFrameTitle(TRUE);
    }
}

void CFrameWnd::Invalidate(BOOL bErase) {
    CWnd::Invalidate(bErase);
    for (CView* v : m_views)
        v->Invalidate(bErase);
}

// The default of -1 stands for a plain show; any other value goes to ShowWindow as it is.
void CFrameWnd::ActivateFrame(int nCmdShow) {
    ShowWindow(nCmdShow == -1 ? SW_SHOW : nCmdShow);
    if (m_widget) {
        m_widget->raise();
        m_widget->activateWindow();
    }
}

void CFrameWnd::OnUpdateFrameTitle(BOOL) {}

// An id has one entry at most: registering it again replaces the bar in place and keeps its
// position in the update order.
void CFrameWnd::RegisterBar(UINT nID, CControlBar* pBar) {
    for (auto& entry : m_bars) {
        if (entry.first == nID) {
            entry.second = pBar;
            return;
        }
    }
    m_bars.emplace_back(nID, pBar);
}

CControlBar* CFrameWnd::FindBar(UINT nID) const {
    for (const auto& entry : m_bars)
        if (entry.first == nID)
            return entry.second;
    return nullptr;
}

void CFrameWnd::DockControlBar(CControlBar* pBar) {
    if (pBar && pBar->GetWidget())
        pBar->GetWidget()->show();
}

void CFrameWnd::ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL) {
    if (pBar && pBar->GetWidget())
        pBar->GetWidget()->setVisible(bShow != FALSE);
}

// Flips the bar's visibility. FALSE tells the caller that this frame has no such bar, or has one
// without a widget.
BOOL CFrameWnd::OnBarCheck(UINT nID) {
    CControlBar* bar = FindBar(nID);
    if (!bar || !bar->GetWidget())
        return FALSE;
    ShowControlBar(bar, !bar->GetWidget()->isVisible(), FALSE);
    return TRUE;
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* pCmdUI) {
    CControlBar* bar = FindBar(pCmdUI->m_nID);
    if (!bar || !bar->GetWidget()) {
        pCmdUI->Enable(FALSE);
        return;
    }
    pCmdUI->Enable(TRUE);
    // isHidden, not isVisible: the answer must not depend on the main window being shown.
    pCmdUI->SetCheck(bar->GetWidget()->isHidden() ? 0 : 1);
}

void CFrameWnd::OnUpdateControlBars() {
    for (const auto& entry : m_bars)
        if (entry.second)
            entry.second->OnUpdateCmdUI(this);
}

// One route serves two purposes: with pCmdUI null the command is carried out, otherwise its state
// is filled in. The first taker ends the search, so the active view can override the frame's own
// handler for the same id.
BOOL CFrameWnd::OnCmdMsg(UINT nID, CCmdUI* pCmdUI) {
    if (m_pViewActive && m_pViewActive->OnCmdMsg(nID, pCmdUI))
        return TRUE;
    // View > Toolbar and View > Status Bar belong to the frame that has the bar.
    if ((nID == ID_VIEW_TOOLBAR || nID == ID_VIEW_STATUS_BAR) && FindBar(nID)) {
        // Either call counts as handled, whatever it returns, so the command stops at the frame
        // that registered the bar.
        if (pCmdUI)
            OnUpdateControlBarMenu(pCmdUI);
        else
            OnBarCheck(nID);
        return TRUE;
    }
    if (DispatchOwn(nID, pCmdUI))
        return TRUE;
    // A top-level frame passes what nobody took on to the application.
    if (!GetParentFrame()) {
        if (CWinApp* app = AfxGetApp())
            return app->OnCmdMsg(nID, pCmdUI);
    }
    return FALSE;
}

void CFrameWnd::OnHelpFinder() { AfxGetApp()->ShowHelpPage(); }
void CFrameWnd::OnHelp() { AfxGetApp()->ShowHelpPage(); }
void CFrameWnd::OnContextHelp() { AfxGetApp()->ShowHelpPage(); }
void CFrameWnd::OnDefaultHelp() { AfxGetApp()->ShowHelpPage(); }

// ---- CMDIChildWnd --------------------------------------------------------------------

CMDIChildWnd::CMDIChildWnd() = default;

// Also covers a frame deleted without DestroyWindow. After DestroyWindow the view list is already
// empty, and what remains is to sign off from the main frame, which must drop its pointer to this
// object.
CMDIChildWnd::~CMDIChildWnd() {
    m_bDestroying = true;
    while (!m_views.empty())
        delete m_views.back();
    if (CMDIFrameWnd* main = GetMDIFrame())
        main->OnChildDestroyed(this);
}

// Works in the area's coordinates. In a visible area of 1000 x 700, a window of 1200 x 500 at
// (300, 250) becomes 900 x 500 and moves to (100, 200). Areas of 100 pixels or less in either
// direction, including the invalid size that stands for no area, leave the window as it is.
void AfxFitIntoMDIArea(QMdiSubWindow* sub, QSize visible) {
    if (!sub || visible.width() <= 100 || visible.height() <= 100)
        return;
    sub->resize(sub->size().boundedTo(visible * 9 / 10));
    QPoint at = sub->pos();
    // The size is read again after the resize, since a minimum size may have kept the window
    // larger than asked. The outer limit of 0 then keeps the left edge in view and lets the right
    // edge run over.
    at.setX(std::max(0, std::min(at.x(), visible.width() - sub->width())));
    at.setY(std::max(0, std::min(at.y(), visible.height() - sub->height())));
    sub->move(at);
}

QMdiSubWindow* CMDIChildWnd::subWindow() const { return qobject_cast<QMdiSubWindow*>(m_widget.data()); }

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const { return dynamic_cast<CMDIFrameWnd*>(m_pParentWnd); }

// Without a parent the application's main window is taken; either must be a CMDIFrameWnd that
// already has its area. On success the frame is still hidden, and ActivateFrame sizes and shows it
// once the view has had its initial update.
BOOL CMDIChildWnd::LoadFrame(UINT, unsigned long dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    auto* main = dynamic_cast<CMDIFrameWnd*>(pParentWnd ? pParentWnd : AfxGetMainWnd());
    if (!main || !main->mdiArea())
        return FALSE;
    m_pParentWnd = main;
    CREATESTRUCT cs{dwDefaultStyle};
    if (!PreCreateWindow(cs))
        return FALSE;
    auto* sub = new ChildFrameWidget(this);
    AttachWidget(sub);
    main->mdiArea()->addSubWindow(sub);
    // The sub-window's own menu closes on Ctrl+W too; beside File > Close's
    // Ctrl+W the key would be ambiguous and do nothing. Ctrl+F4 stays.
    if (QMenu* menu = sub->systemMenu())
        for (QAction* a : menu->actions()) {
            QList<QKeySequence> keys = a->shortcuts();
            if (keys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_W)) > 0)
                a->setShortcuts(keys);
        }
    // Hidden until ActivateFrame, because the proper size depends on a view that does not exist
    // yet.
    sub->hide();
    // Must come before the frame can be activated: OnChildActivated ignores frames that are not in
    // m_children.
    main->OnChildCreated(this);
    if (OnCreate(&cs) == -1 || !OnCreateClient(&cs, pContext))
        return FALSE;
    return TRUE;
}

// Deletes this object, so callers must not touch the frame after the call. The flag is set first
// because deleting views or the widget can lead back here; the nested call then returns TRUE
// without doing anything.
BOOL CMDIChildWnd::DestroyWindow() {
    if (m_bDestroying)
        return TRUE;
    m_bDestroying = true;
    // Views first: their destructors still see the frame and the document.
    while (!m_views.empty())
        delete m_views.back();
    if (QMdiSubWindow* sub = subWindow()) {
        // Taken out of the area at once, since the widget is deleted later and would otherwise
        // still show up in the area's window list.
        if (QMdiArea* area = sub->mdiArea())
            area->removeSubWindow(sub);
    }
    ReleaseWidget();
    delete this;
    return TRUE;
}

void CMDIChildWnd::OnWidgetDestroyed() {
    // The widget is already in its destructor. Clearing the pointer makes subWindow() return null,
    // so DestroyWindow does not try to take the dying widget out of its area.
    m_widget = nullptr;
    DestroyWindow();
}

void CMDIChildWnd::ActivateFrame(int nCmdShow) {
    QMdiSubWindow* sub = subWindow();
    CMDIFrameWnd* main = GetMDIFrame();
    if (!sub || !main)
        return;
    // The mark lives on the widget and limits the sizing to the first showing; later activations
    // keep the size and place the user chose.
    if (!sub->property("quvoSized").toBool()) {
        // First showing: the frame fits its view's picture, within the main area.
        sub->setProperty("quvoSized", true);
        sub->adjustSize();
        // Wide enough for a caption, also for a picture a few pixels across.
        sub->resize(sub->size().expandedTo(QSize(240, 120)));
        // Last of the three steps, so the area has the final say: a picture of 30 x 20 is widened
        // to 240 x 120, but in an area 200 pixels wide the window is then cut to 180, unless its
        // minimum size forbids it.
        AfxFitIntoMDIArea(sub, main->MDIClientSize());
    }
    if (nCmdShow == SW_SHOWMAXIMIZED)
        sub->showMaximized();
    else if (nCmdShow == SW_SHOWMINIMIZED)
        sub->showMinimized();
    else
        sub->show();
    main->MDIActivate(this);
}

// The child's caption is the document's title alone; the main frame then puts the active document,
// which may be another one, into its own.
void CMDIChildWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    if (CDocument* doc = GetActiveDocument())
        SetWindowText(doc->GetTitle().c_str());
    if (CMDIFrameWnd* main = GetMDIFrame())
        main->OnUpdateFrameTitle(bAddToTitle);
}

// ---- CMDIFrameWnd --------------------------------------------------------------------

CMDIFrameWnd::CMDIFrameWnd() {
    OnCommandId(ID_WINDOW_NEW, &CMDIFrameWnd::OnWindowNew);
    OnCommandId(ID_WINDOW_CASCADE, &CMDIFrameWnd::OnWindowCascade);
    OnCommandId(ID_WINDOW_TILE_HORZ, &CMDIFrameWnd::OnWindowTile);
    OnCommandId(ID_WINDOW_ARRANGE, &CMDIFrameWnd::OnWindowArrange);
    // The Window commands need a child frame to act on.
    OnUpdateRange(ID_WINDOW_NEW, ID_WINDOW_TILE_HORZ,
                  [this](CCmdUI* ui) { ui->Enable(m_pActiveChild != nullptr); });
}

// The children are destroyed in the destructor's body, while this object is still a CMDIFrameWnd.
// Later their GetMDIFrame cast would fail and they could not sign off. After DestroyWindow the
// list is already empty.
CMDIFrameWnd::~CMDIFrameWnd() {
    m_bDestroying = true;
    while (!m_children.empty())
        m_children.back()->DestroyWindow();
}

QMainWindow* CMDIFrameWnd::mainWindow() const { return qobject_cast<QMainWindow*>(m_widget.data()); }

BOOL CMDIFrameWnd::LoadFrame(UINT nIDResource, unsigned long dwDefaultStyle, CWnd*, CCreateContext*) {
    m_nIDResource = nIDResource;
    m_nIDHelp = nIDResource;
    CREATESTRUCT cs{dwDefaultStyle};
    if (!PreCreateWindow(cs))
        return FALSE;
    auto* w = new MainFrameWidget(this);
    // Attached before any action is made, because commandAction uses m_widget as parent and as the
    // place where shortcuts are heard.
    AttachWidget(w);
    m_mdiArea = new QMdiArea(w);
    m_mdiArea->setObjectName(QStringLiteral("mdiarea"));
    w->setCentralWidget(m_mdiArea);
    QObject::connect(m_mdiArea, &QMdiArea::subWindowActivated, w, [this](QMdiSubWindow* sub) {
        // Windows without a CMDIChildWnd behind them, such as plots, give a null child here.
        // OnChildActivated then leaves the last child frame as the command target.
        auto* link = dynamic_cast<WndLink*>(sub);
        OnChildActivated(link ? dynamic_cast<CMDIChildWnd*>(link->owner()) : nullptr);
        // A null sub just means that the main window lost the focus. Comparing with the last real
        // window keeps the return of the focus from being reported as a change.
        if (sub && sub != m_lastActiveSub) {
            m_lastActiveSub = sub;
            OnActiveSubWindowChanged(sub);
        }
    });

    const QIcon icon = CResources::instance().icon(nIDResource);
    if (!icon.isNull()) {
        w->setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }
    SetWindowText(AfxExtractSubString(CResources::instance().string(nIDResource), 0).c_str());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize avail = screen->availableSize();
        // At most nine tenths of the screen: 1000 x 700 available gives 900 x 630, while a large
        // screen leaves 1024 x 768.
        w->resize(QSize(1024, 768).boundedTo(avail * 9 / 10));
    } else {
        w->resize(1024, 768);
    }
    // The keys go first so that actions made for the menu find them in m_keys. The menu shown is
    // not set yet, so MenuText takes the texts from the menu of m_nIDResource.
    CreateAccelerators(nIDResource);
    SetMenuResource(nIDResource);
    if (CWinApp* app = AfxGetApp())
        app->EnableIdleUpdates();
    if (OnCreate(&cs) == -1) {
        ReleaseWidget();
        m_mdiArea = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL CMDIFrameWnd::DestroyWindow() {
    if (m_bDestroying)
        return TRUE;
    // Also tells OnChildDestroyed not to activate a successor for each child that goes in the loop
    // below.
    m_bDestroying = true;
    while (!m_children.empty())
        m_children.back()->DestroyWindow();
    // Cleared before the deletion, so that AfxGetMainWnd and its users do not get a pointer to a
    // deleted frame.
    if (AfxGetApp() && AfxGetApp()->m_pMainWnd == this)
        AfxGetApp()->m_pMainWnd = nullptr;
    m_mdiArea = nullptr;
    ReleaseWidget();
    delete this;
    return TRUE;
}

// Returns an invalid size when there is no area; AfxFitIntoMDIArea takes that as a reason to do
// nothing.
QSize CMDIFrameWnd::MDIClientSize() const {
    if (!m_mdiArea)
        return {};
    // Before the main window is first shown its layout has not run yet, nor
    // has the area placed its viewport.
    if (QMainWindow* w = mainWindow(); w && !w->isVisible()) {
        if (w->layout())
            w->layout()->activate();
        return m_mdiArea->maximumViewportSize();
    }
    return m_mdiArea->viewport()->size();
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
    return m_pActiveChild ? static_cast<CFrameWnd*>(m_pActiveChild) : this;
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
    return m_pActiveChild ? m_pActiveChild->GetActiveDocument() : nullptr;
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, CCmdUI* pCmdUI) {
    // The child has already asked its view, its bars and its own handlers when it returns FALSE.
    // The base class then tries the main frame and last the application.
    if (m_pActiveChild && m_pActiveChild->OnCmdMsg(nID, pCmdUI))
        return TRUE;
    return CFrameWnd::OnCmdMsg(nID, pCmdUI);
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    if (!bAddToTitle)
        return;
    const std::string app = AfxExtractSubString(CResources::instance().string(m_nIDResource), 0);
    CDocument* doc = GetActiveDocument();
    SetWindowText(doc ? (app + " - " + doc->GetTitle()).c_str() : app.c_str());
    // Kept for comparison, so that switching between two windows of one document does not set the
    // same title again.
    m_pTitleDoc = doc;
}

void CMDIFrameWnd::UpdateAllCommandStates() {
    for (const auto& [id, action] : m_actions)
        AfxUpdateAction(action, id, this);
    OnUpdateControlBars();
}

void CMDIFrameWnd::MDIActivate(CMDIChildWnd* pChild) {
    if (!pChild || !m_mdiArea)
        return;
    if (QMdiSubWindow* sub = pChild->subWindow()) {
        if (!sub->isVisible())
            sub->show();
        m_mdiArea->setActiveSubWindow(sub);
    }
    // Called directly because Qt sends no signal when the window was already the active one. If
    // the signal did come, the second call finds the child last in the list and changes nothing.
    OnChildActivated(pChild);
}

// New frames go to the front, the place of the least recently active, until an activation moves
// them to the end.
void CMDIFrameWnd::OnChildCreated(CMDIChildWnd* pChild) { m_children.insert(m_children.begin(), pChild); }

void CMDIFrameWnd::OnChildActivated(CMDIChildWnd* pChild) {
    if (!pChild) {
        // Qt reports "no active window" whenever the main window itself loses
        // the focus (a dialog opens); the last active child stays the target.
        if (m_pActiveChild)
            return;
    } else {
        if (std::find(m_children.begin(), m_children.end(), pChild) == m_children.end())
            return;  // a frame still being made
        // Keep the children in activation order, the active one last.
        m_children.erase(std::remove(m_children.begin(), m_children.end(), pChild), m_children.end());
        // With A, B, C in the list, activating A gives B, C, A. OnChildDestroyed walks this order
        // backwards to find the successor.
        m_children.push_back(pChild);
    }
    const bool changed = pChild != m_pActiveChild;
    m_pActiveChild = pChild;
    // A child without a menu of its own leaves the present menu standing; the main frame's menu
    // returns when no child is left.
    if (pChild && pChild->m_nIDMenu)
        SetMenuResource(pChild->m_nIDMenu);
    else if (!pChild)
        SetMenuResource(m_nIDResource);
    if (changed && GetActiveDocument() != m_pTitleDoc)
        OnUpdateFrameTitle(TRUE);
}

void CMDIFrameWnd::OnChildDestroyed(CMDIChildWnd* pChild) {
    m_children.erase(std::remove(m_children.begin(), m_children.end(), pChild), m_children.end());
    // The pointer may refer to a document about to go. A new document made at the same address
    // would compare equal and its title would not be set.
    if (m_pTitleDoc && !GetActiveDocument())
        m_pTitleDoc = nullptr;
    if (m_pActiveChild != pChild)
        return;
    // Must be null before the search below: OnChildActivated(nullptr) returns early while an
    // active child is set, and the menu of the closed frame would stay.
    m_pActiveChild = nullptr;
    m_pTitleDoc = nullptr;
    if (m_bDestroying)
        return;
    // The most recently active of the others takes over.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if ((*it)->subWindow() && (*it)->subWindow()->isVisible()) {
            MDIActivate(*it);
            return;
        }
    }
    OnChildActivated(nullptr);
}

void CMDIFrameWnd::MDICascade() {
    if (m_mdiArea)
        m_mdiArea->cascadeSubWindows();
}

void CMDIFrameWnd::MDITile() {
    if (m_mdiArea)
        m_mdiArea->tileSubWindows();
}

void CMDIFrameWnd::MDIIconArrange() {
    if (!m_mdiArea)
        return;
    // Minimised frames in a row along the bottom edge, left to right.
    int x = 0;
    const int bottom = m_mdiArea->viewport()->height();
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isVisible() || !sub->isMinimized())
            continue;
        const QSize s = sub->size();
        if (x > 0 && x + s.width() > m_mdiArea->viewport()->width())
            x = 0;
        sub->move(x, bottom - s.height());
        x += s.width();
    }
}

// Follows the active child to its document and on to the template that can make another frame for
// it. A gap anywhere in that chain ends the command quietly; a failed creation is reported.
void CMDIFrameWnd::OnWindowNew() {
    CMDIChildWnd* active = m_pActiveChild;
    CDocument* doc = active ? active->GetActiveDocument() : nullptr;
    CDocTemplate* tmpl = doc ? doc->GetDocTemplate() : nullptr;
    if (!tmpl)
        return;
    CFrameWnd* frame = tmpl->CreateNewFrame(doc, active);
    if (!frame) {
        AfxMessageBox("A new window for the document could not be made.");
        return;
    }
    tmpl->InitialUpdateFrame(frame, doc);
}

void CMDIFrameWnd::OnDropFiles(const QStringList& paths) {
    if (m_widget) {
        m_widget->raise();
        m_widget->activateWindow();
    }
    for (const QString& path : paths)
        AfxGetApp()->OpenDocumentFile(path.toUtf8().constData());
}

bool CMDIFrameWnd::OnClose() {
    if (CWinApp* app = AfxGetApp())
        app->CloseAllDocuments(FALSE);
    return true;
}

// ---- menus and accelerators -----------------------------------------------------------

void CMDIFrameWnd::CreateAccelerators(UINT nIDResource) {
    m_keys.clear();
    // A command may have several keys, so they are collected per id before being set; setting them
    // one by one would replace the earlier ones.
    if (const std::vector<Accelerator>* table = CResources::instance().accelerators(nIDResource))
        for (const Accelerator& a : *table)
            m_keys[a.id].push_back(a.key);
    for (const auto& [id, keys] : m_keys)
        commandAction(id)->setShortcuts(QList<QKeySequence>(keys.begin(), keys.end()));
}

// Cuts the text at the tab, drops the marks, then the dots: "Save &As...", a tab and "F12" gives
// "Save As". Without a menu entry the base class supplies the name.
std::string CMDIFrameWnd::CommandName(UINT nID) const {
    const std::string text = MenuText(nID);
    std::string name;
    for (char c : text.substr(0, text.find('\t')))
        if (c != '&')
            name += c;
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    return name.empty() ? CFrameWnd::CommandName(nID) : name;
}

// Searches depth first, in the shown menu and then in the main frame's own, so the wording now on
// screen wins. An empty result means that neither has a text for the command.
std::string CMDIFrameWnd::MenuText(UINT nID) const {
    std::function<std::string(const std::vector<MenuEntry>&)> find =
        [&](const std::vector<MenuEntry>& items) -> std::string {
        for (const MenuEntry& e : items) {
            if (e.kind == MenuEntry::Kind::Command && e.id == nID)
                return e.text;
            if (e.kind == MenuEntry::Kind::Popup) {
                std::string t = find(e.items);
                if (!t.empty())
                    return t;
            }
        }
        return {};
    };
    for (UINT menuId : {m_nIDMenuShown, m_nIDResource}) {
        if (const std::vector<MenuEntry>* bar = CResources::instance().menu(menuId)) {
            std::string t = find(*bar);
            if (!t.empty())
                return t;
        }
    }
    return {};
}

// Makes the action on first request and returns the same one from then on. Sharing it lets a
// single update of state, text or shortcut show wherever the command appears.
QAction* CMDIFrameWnd::commandAction(UINT nID) {
    if (auto it = m_actions.find(nID); it != m_actions.end())
        return it->second;
    auto* action = new QAction(m_widget);
    action->setObjectName(QStringLiteral("command%1").arg(nID));
    // UpdateMenuStates recognises command entries by this property.
    action->setProperty("quvoCommandId", nID);
    const std::string prompt = CResources::instance().string(nID);
    const std::string status = AfxExtractSubString(prompt, 0);
    const std::string tip = AfxExtractSubString(prompt, 1);
    std::string text = MenuText(nID);
    if (text.empty())
        text = tip;
    action->setText(QString::fromUtf8(text.c_str()));
    action->setStatusTip(QString::fromUtf8(status.c_str()));
    if (!tip.empty())
        action->setToolTip(QString::fromUtf8(tip.c_str()));
    const QIcon icon = CResources::instance().commandIcon(nID);
    if (!icon.isNull())
        action->setIcon(icon);
    if (auto k = m_keys.find(nID); k != m_keys.end())
        action->setShortcuts(QList<QKeySequence>(k->second.begin(), k->second.end()));
    // Shortcuts of the main window work wherever the focus is inside it.
    if (m_widget)
        m_widget->addAction(action);
    QObject::connect(action, &QAction::triggered, action, [this, nID] { ExecuteCommand(nID); });
    m_actions[nID] = action;
    return action;
}

void CMDIFrameWnd::SetMenuResource(UINT nIDMenu) {
    // An unknown menu id leaves the present bar in place, and an unchanged id saves rebuilding the
    // popups on each activation.
    if (nIDMenu == m_nIDMenuShown || !CResources::instance().menu(nIDMenu))
        return;
    m_nIDMenuShown = nIDMenu;
    BuildMenuBar();
}

void CMDIFrameWnd::BuildMenuBar() {
    QMainWindow* w = mainWindow();
    if (!w)
        return;
    QMenuBar* bar = w->menuBar();
    // The old popups go with their entries; the shared command actions stay.
    const QList<QMenu*> old = bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    // The popups are collected before the bar is cleared and deleted later rather than now, since
    // a command chosen from one of them can lead here, for instance by closing the last child.
    bar->clear();
    for (QMenu* m : old)
        m->deleteLater();
    const std::vector<MenuEntry>* entries = CResources::instance().menu(m_nIDMenuShown);
    if (!entries)
        return;
    for (const MenuEntry& e : *entries) {
        if (e.kind != MenuEntry::Kind::Popup)
            continue;
        QMenu* menu = bar->addMenu(QString::fromUtf8(e.text.c_str()));
        const std::vector<MenuEntry> items = e.items;
        // The first fill makes the command actions at once, so UpdateAllCommandStates covers them
        // before the menu has been opened.
        FillMenu(menu, items);
        // Rebuilt on every opening: the recent files and the window list change.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, items] {
            // Entries owned by the menu are deleted here, while the command actions belong to the
            // main window and survive. The lambda works on its own copy of the items.
            menu->clear();
            FillMenu(menu, items);
            UpdateMenuStates(menu);
        });
    }
}

void CMDIFrameWnd::FillMenu(QMenu* menu, const std::vector<MenuEntry>& items) {
    bool windowMenu = false;
    for (const MenuEntry& e : items) {
        switch (e.kind) {
        case MenuEntry::Kind::Command: {
            QAction* a = commandAction(e.id);
            const QString text = QString::fromUtf8(e.text.c_str());
            // Two menus may word the same command differently; the shared action takes the text of
            // the menu filled last.
            if (a->text() != text)
                a->setText(text);
            menu->addAction(a);
            windowMenu = windowMenu || e.id == ID_WINDOW_NEW;
            break;
        }
        case MenuEntry::Kind::Separator:
            menu->addSeparator();
            break;
        case MenuEntry::Kind::Popup: {
            QMenu* sub = menu->addMenu(QString::fromUtf8(e.text.c_str()));
            FillMenu(sub, e.items);
            break;
        }
        case MenuEntry::Kind::RecentFiles:
            AddRecentFiles(menu);
            break;
        }
    }
    // The entry for a new window marks the menu that gets the window list. The list comes after
    // all other entries because AddWindowList needs to see which keys they use.
    if (windowMenu)
        AddWindowList(menu);
}

void CMDIFrameWnd::AddRecentFiles(QMenu* menu) {
    const std::vector<std::string> files = AfxGetApp() ? AfxGetApp()->GetRecentFiles() : std::vector<std::string>{};
    if (files.empty()) {
        QAction* a = menu->addAction(QObject::tr("Recent File"));
        a->setEnabled(false);
        return;
    }
    const QFontMetrics fm(menu->font());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QString path = QString::fromUtf8(files[i].c_str());
        // Shortened before the ampersands are doubled, so that the cut cannot split a pair and
        // turn a half into a key mark.
        const QString shown = fm.elidedText(path, Qt::ElideMiddle, fm.averageCharWidth() * 60);
        QString escaped = shown;
        escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The path is filled in last, so a percent sign followed by a digit in it is not taken for
        // a place marker. The first file gets key 1 and the id ID_FILE_MRU_FILE1.
        QAction* a = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(escaped));
        a->setStatusTip(QObject::tr("Open %1").arg(path));
        const UINT id = ID_FILE_MRU_FILE1 + static_cast<UINT>(i);
        QObject::connect(a, &QAction::triggered, a, [id] { AfxGetApp()->OnOpenRecentFile(id); });
    }
}

// In "Cut && &Paste" the first pair is skipped as a whole and P is returned. A single mark at the
// very end has no letter after it and is ignored.
QChar AfxMnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1];
        ++i;
    }
    return {};
}

void CMDIFrameWnd::AddWindowList(QMenu* menu) {
    if (!m_mdiArea || m_mdiArea->subWindowList().isEmpty())
        return;
    menu->addSeparator();
    // Every window of the area, child frames and others (plots, tables)
    // alike, in the order they were made.
    const QMdiSubWindow* current = m_mdiArea->currentSubWindow();
    // Windows 1 to 9 take their digit; from 10 on the letters a, b, ... that
    // the menu's own entries leave free, so that no key is shared.
    QString taken;
    for (const QAction* a : menu->actions())
        if (const QChar key = AfxMnemonic(a->text()); !key.isNull())
            taken += key.toLower();
    // If the menu uses n, c and t, the free letters begin a, b, d, so window 12 takes index 2 and
    // gets d. Once the letters run out, windows are listed without a key.
    QString letters;
    for (char c = 'a'; c <= 'z'; ++c)
        if (!taken.contains(QLatin1Char(c)))
            letters += QLatin1Char(c);
    int n = 0;
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        auto* link = dynamic_cast<WndLink*>(sub);
        auto* child = link ? dynamic_cast<CMDIChildWnd*>(link->owner()) : nullptr;
        ++n;
        QString caption = child ? QString::fromUtf8(child->GetWindowTextString().c_str()) : sub->windowTitle();
        // An '&' of a caption is shown, not taken for a key.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QString text;
        if (n <= 9)
            text = QStringLiteral("&%1 %2").arg(n).arg(caption);
        else if (n - 10 < letters.size())
            text = QStringLiteral("&%1 %2 %3").arg(letters[n - 10]).arg(n).arg(caption);
        else
            text = QStringLiteral("%1 %2").arg(n).arg(caption);
        QAction* a = menu->addAction(text);
        a->setCheckable(true);
        a->setChecked(sub == current);
        a->setStatusTip(QObject::tr("Activate this window"));
        if (child) {
            // The handle is kept instead of the pointer: if the frame is gone when the entry is
            // chosen, no child matches and nothing happens, and a newer frame cannot have the same
            // number.
            const int handle = child->GetSafeHwnd();
            QObject::connect(a, &QAction::triggered, a, [this, handle] {
                for (CMDIChildWnd* c : m_children)
                    if (c->GetSafeHwnd() == handle)
                        MDIActivate(c);
            });
        } else {
            // These windows have no handle, so a QPointer watches them and turns null when Qt
            // deletes the window.
            QObject::connect(a, &QAction::triggered, a, [this, window = QPointer<QMdiSubWindow>(sub)] {
                if (!window || !m_mdiArea)
                    return;
                if (window->isMinimized() || !window->isVisible())
                    window->showNormal();
                m_mdiArea->setActiveSubWindow(window);
            });
        }
    }
}

// Asks for the state of each command entry, submenus included. Recent files, listed windows and
// separators carry no command id and keep the state they were given when the menu was filled.
void CMDIFrameWnd::UpdateMenuStates(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            UpdateMenuStates(a->menu());
            continue;
        }
        const QVariant id = a->property("quvoCommandId");
        if (id.isValid())
            AfxUpdateAction(a, id.toUInt(), this);
    }
}
