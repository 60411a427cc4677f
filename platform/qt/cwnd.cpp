// Windows, control bars and dialogs.
#include "afxwin.h"
#include "qtwidgets_p.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>

#include <cstring>

// Puts CWnd objects in front of Qt widgets. Either side can go first, so the window methods check
// m_widget and do nothing, or return an empty result, once it is null. Tool bars and status bars
// are built on an MDI frame's main window and registered with that frame; later updates run
// through small CCmdUI objects that pass a handler's answer on to an action or a label. Dialogs
// get their widget from a resource template when first needed, and DoModal runs it.
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)
IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace {
// Handles are plain numbers counted up from 1, not handles of the windowing system.
int g_nextHandle = 1;

// The length of the longest prefix of text of at most limit bytes that does
// not cut a UTF-8 sequence.
std::size_t utf8Prefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to where that
    // character starts. For "aé" (61 C3 A9) and a limit of 2, text[2] is A9, so n drops to 1;
    // text[1] is C3, a first byte, and the result is 1.
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}
}  // namespace

// ---- CWnd -----------------------------------------------------------------------

CWnd::CWnd() : m_hWnd(g_nextHandle++) {}

CWnd::~CWnd() { ReleaseWidget(); }

// Only stores the pointer; a widget attached earlier is not released here.
void CWnd::AttachWidget(QWidget* widget) { m_widget = widget; }

// Separates the two sides before the widget goes. It may be called from the destructor or more
// than once; without a widget it does nothing.
void CWnd::ReleaseWidget() {
    if (!m_widget)
        return;
    QWidget* w = m_widget;
    // Cleared first, so that code set off by the steps below already finds this window without a
    // widget.
    m_widget = nullptr;
    if (auto* link = dynamic_cast<WndLink*>(w))
        link->detach();
    w->hide();
    // Deletion waits for the event loop, because this may run inside one of the widget's own event
    // handlers.
    w->deleteLater();
}

// For a widget that is already being destroyed: the pointer is dropped, and nothing is hidden or
// deleted again.
void CWnd::OnWidgetDestroyed() { m_widget = nullptr; }

void CWnd::SetWindowText(const char* text) {
    if (m_widget)
        m_widget->setWindowTitle(QString::fromUtf8(text ? text : ""));
}

std::string CWnd::GetWindowTextString() const {
    return m_widget ? m_widget->windowTitle().toStdString() : std::string();
}

// maxCount includes the closing zero, and the result does not: the title "Notes" with maxCount 4
// gives "Not" and 3. A null buffer or a maxCount below 1 returns 0 and writes nothing.
int CWnd::GetWindowText(char* buffer, int maxCount) const {
    if (!buffer || maxCount <= 0)
        return 0;
    const std::string text = GetWindowTextString();
    const std::size_t n = utf8Prefix(text, static_cast<std::size_t>(maxCount - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// The search starts at the parent, so a frame asking for its parent frame never gets itself.
CFrameWnd* CWnd::GetParentFrame() const {
    for (CWnd* p = m_pParentWnd; p; p = p->m_pParentWnd)
        if (auto* f = dynamic_cast<CFrameWnd*>(p))
            return f;
    return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const {
    // Starts from this window itself, so a frame with no frame above it is its own top-level
    // frame. The result is null if neither this window nor a parent is a frame.
    CFrameWnd* top = dynamic_cast<CFrameWnd*>(const_cast<CWnd*>(this));
    for (CFrameWnd* f = GetParentFrame(); f; f = f->GetParentFrame())
        top = f;
    return top;
}

void CWnd::Invalidate(BOOL) {
    if (!m_widget)
        return;
    // A scroll area shows its contents in its viewport, so that is the widget to redraw. update()
    // only queues the painting, and several calls may end in one paint.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data()))
        area->viewport()->update();
    else
        m_widget->update();
}

// Paints at once with repaint(), where Invalidate leaves it to the event loop.
void CWnd::UpdateWindow() {
    if (!m_widget)
        return;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(m_widget.data()))
        area->viewport()->repaint();
    else
        m_widget->repaint();
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    if (!m_widget)
        return FALSE;
    // Read before the change, because the return value tells whether the window was visible
    // earlier, not whether the call worked.
    const BOOL wasVisible = m_widget->isVisible();
    switch (nCmdShow) {
    case SW_HIDE:
        m_widget->hide();
        break;
    case SW_SHOWMINIMIZED:
        m_widget->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        m_widget->showMaximized();
        break;
    default:
        m_widget->show();
        break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const { return m_widget && m_widget->isVisible(); }

void CWnd::DragAcceptFiles(BOOL bAccept) {
    if (m_widget)
        m_widget->setAcceptDrops(bAccept != FALSE);
}

// Only the widget goes; the CWnd object stays and still belongs to its owner. Returns TRUE even if
// there was no widget.
BOOL CWnd::DestroyWindow() {
    ReleaseWidget();
    return TRUE;
}

// ---- command-update objects for actions and panes -----------------------------------

namespace {

// Each override calls the base first, so the CCmdUI state and the action stay in step. The action
// is not owned.
class CActionCmdUI : public CCmdUI {
public:
    CActionCmdUI(UINT id, QAction* action) : CCmdUI(id), m_action(action) {}
    void Enable(BOOL on) override {
        CCmdUI::Enable(on);
        m_action->setEnabled(on != FALSE);
    }
    void SetCheck(int check) override {
        CCmdUI::SetCheck(check);
        // Qt ignores setChecked on an action that is not checkable, so a handler that sets a check
        // turns this on. Only 1 shows as checked; any other value shows as unchecked.
        m_action->setCheckable(true);
        m_action->setChecked(check == 1);
    }
    void SetText(const char* text) override {
        CCmdUI::SetText(text);
        m_action->setText(QString::fromUtf8(text ? text : ""));
    }

private:
    QAction* m_action;
};

// Does for a status pane what CActionCmdUI does for an action. SetCheck is not overridden, so a
// check leaves the label as it is.
class CPaneCmdUI : public CCmdUI {
public:
    CPaneCmdUI(UINT id, QLabel* pane) : CCmdUI(id), m_pane(pane) {}
    void Enable(BOOL on) override {
        CCmdUI::Enable(on);
        m_pane->setEnabled(on != FALSE);
    }
    void SetText(const char* text) override {
        CCmdUI::SetText(text);
        const QString t = QString::fromUtf8(text ? text : "");
        // Updates come after nearly every burst of input, so a text that has not changed is left
        // alone.
        if (m_pane->text() != t)
            m_pane->setText(t);
    }

private:
    QLabel* m_pane;
};

}  // namespace

void AfxUpdateAction(QAction* action, UINT id, CCmdTarget* target) {
    // The object lives only for this call, so an update handler must not keep a pointer to it.
    CActionCmdUI ui(id, action);
    ui.DoUpdate(target);
}

// ---- control bars ------------------------------------------------------------------

void CControlBar::EnableDocking(unsigned long dwDockStyle) {
    // Call this after CreateEx: without a tool bar only the style is stored. With one, it replaces
    // the areas and the floating setting made there.
    m_dwDockStyle = dwDockStyle;
    if (auto* tb = qobject_cast<QToolBar*>(m_widget.data())) {
        Qt::ToolBarAreas areas;
        if (dwDockStyle & CBRS_ALIGN_TOP)
            areas |= Qt::TopToolBarArea;
        if (dwDockStyle & CBRS_ALIGN_BOTTOM)
            areas |= Qt::BottomToolBarArea;
        if (dwDockStyle & CBRS_ALIGN_LEFT)
            areas |= Qt::LeftToolBarArea;
        if (dwDockStyle & CBRS_ALIGN_RIGHT)
            areas |= Qt::RightToolBarArea;
        tb->setAllowedAreas(areas);
        // A style without any of the four sides leaves no allowed area, and then the bar can't
        // float either.
        tb->setFloatable(areas != Qt::NoToolBarArea);
    }
}

// Needs an MDI frame that already has its main window; otherwise it returns FALSE and creates
// nothing.
BOOL CToolBar::CreateEx(CWnd* pParentWnd, unsigned long, unsigned long dwStyle, CRect, UINT nID) {
    auto* frame = dynamic_cast<CMDIFrameWnd*>(pParentWnd);
    if (!frame || !frame->mainWindow())
        return FALSE;
    m_pParentWnd = pParentWnd;
    auto* tb = new QToolBar(QObject::tr("Toolbar"), frame->mainWindow());
    // QMainWindow finds tool bars by object name when it saves and restores their layout.
    tb->setObjectName(QStringLiteral("toolbar"));
    tb->setIconSize(QSize(16, 15));
    tb->setMovable((dwStyle & CBRS_GRIPPER) != 0);
    tb->setFloatable((dwStyle & CBRS_SIZE_DYNAMIC) != 0);
    tb->setAllowedAreas(Qt::TopToolBarArea);
    // The bar goes to the bottom only if the bottom flag is set without the top flag. Both flags,
    // or neither, put it at the top.
    const Qt::ToolBarArea area = (dwStyle & CBRS_ALIGN_BOTTOM) && !(dwStyle & CBRS_ALIGN_TOP)
                                     ? Qt::BottomToolBarArea
                                     : Qt::TopToolBarArea;
    frame->mainWindow()->addToolBar(area, tb);
    tb->setVisible((dwStyle & WS_VISIBLE) != 0);
    AttachWidget(tb);
    frame->RegisterBar(nID, this);
    return TRUE;
}

QToolBar* CToolBar::toolBar() const { return qobject_cast<QToolBar*>(m_widget.data()); }

BOOL CToolBar::LoadToolBar(UINT nIDResource) {
    const std::vector<UINT>* buttons = CResources::instance().toolbar(nIDResource);
    auto* frame = dynamic_cast<CMDIFrameWnd*>(m_pParentWnd);
    QToolBar* tb = toolBar();
    if (!buttons || !frame || !tb)
        return FALSE;
    // Kept so that OnUpdateCmdUI can go through the same ids later.
    m_buttons = *buttons;
    for (UINT id : m_buttons) {
        if (id == ID_SEPARATOR)
            tb->addSeparator();
        else
            tb->addAction(frame->commandAction(id));
    }
    return TRUE;
}

// Refreshes each button's action through the frame's commandAction with the id used in
// LoadToolBar. The handlers are looked for from pTarget, which need not be the frame that holds
// the bar.
void CToolBar::OnUpdateCmdUI(CFrameWnd* pTarget) {
    auto* frame = dynamic_cast<CMDIFrameWnd*>(m_pParentWnd);
    if (!frame)
        return;
    for (UINT id : m_buttons)
        if (id != ID_SEPARATOR)
            AfxUpdateAction(frame->commandAction(id), id, pTarget);
}

BOOL CStatusBar::Create(CWnd* pParentWnd, unsigned long dwStyle, UINT nID) {
    auto* frame = dynamic_cast<CMDIFrameWnd*>(pParentWnd);
    if (!frame || !frame->mainWindow())
        return FALSE;
    m_pParentWnd = pParentWnd;
    auto* sb = new QStatusBar(frame->mainWindow());
    sb->setObjectName(QStringLiteral("statusbar"));
    // The main window takes ownership of the status bar and deletes one it had before.
    frame->mainWindow()->setStatusBar(sb);
    sb->setVisible((dwStyle & WS_VISIBLE) != 0);
    AttachWidget(sb);
    frame->RegisterBar(nID, this);
    return TRUE;
}

QStatusBar* CStatusBar::statusBar() const { return qobject_cast<QStatusBar*>(m_widget.data()); }

// Rebuilds all panes. m_ids and m_panes keep the same length and order, so an index means the same
// pane in both. A count of 0 removes the panes; a null array or negative count changes nothing and
// returns FALSE.
BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
    QStatusBar* sb = statusBar();
    if (!sb || !lpIDArray || nIDCount < 0)
        return FALSE;
    // Deleting a label also takes it out of the status bar, so old panes do not stay beside the
    // new ones.
    for (QLabel* pane : m_panes)
        delete pane;
    m_ids.assign(lpIDArray, lpIDArray + nIDCount);
    m_panes.assign(m_ids.size(), nullptr);
    bool ok = true;
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        const UINT id = m_ids[i];
        if (id == ID_SEPARATOR) {
            // The message pane: Qt's own message area, with the idle text under it.
            std::string idle = CResources::instance().string(AFX_IDS_IDLEMESSAGE);
            auto* label = new QLabel(QString::fromUtf8(idle.empty() ? "Ready" : idle.c_str()), sb);
            label->setObjectName(QStringLiteral("pane0"));
            // The stretch of 1 gives this pane the free width, while the permanent panes stay at
            // the right.
            sb->addWidget(label, 1);
            m_panes[i] = label;
            continue;
        }
        const std::string text = CResources::instance().string(id);
        if (text.empty())
            ok = false;  // a pane's string gives its size; without it the pane is empty
        auto* label = new QLabel(QString::fromUtf8(text.c_str()), sb);
        label->setObjectName(QStringLiteral("pane%1").arg(id));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The resource string sets the smallest width: a text 30 pixels wide gives 38, so the pane
        // does not shrink when a handler sets a shorter text.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label->text()) + 8);
        sb->addPermanentWidget(label);
        m_panes[i] = label;
    }
    return ok ? TRUE : FALSE;
}

// Gives the first match, so with several separators only the first can be found this way. An
// unknown id gives -1, which the pane text methods turn down.
int CStatusBar::CommandToIndex(UINT nIDFind) const {
    for (std::size_t i = 0; i < m_ids.size(); ++i)
        if (m_ids[i] == nIDFind)
            return static_cast<int>(i);
    return -1;
}

std::string CStatusBar::GetPaneText(int nIndex) const {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_panes.size()) || !m_panes[nIndex])
        return {};
    // A temporary message covers the message pane's label, so it is returned as what the user
    // sees.
    if (m_ids[nIndex] == ID_SEPARATOR && statusBar() && !statusBar()->currentMessage().isEmpty())
        return statusBar()->currentMessage().toStdString();
    return m_panes[nIndex]->text().toStdString();
}

BOOL CStatusBar::SetPaneText(int nIndex, const char* text) {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_panes.size()) || !m_panes[nIndex])
        return FALSE;
    // Sets the label only. On the message pane a temporary message stays in front, and GetPaneText
    // keeps returning it until it is cleared.
    m_panes[nIndex]->setText(QString::fromUtf8(text ? text : ""));
    return TRUE;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget) {
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        // The message pane has no command behind it, so no handler is asked for its text.
        if (m_ids[i] == ID_SEPARATOR || !m_panes[i])
            continue;
        CPaneCmdUI ui(m_ids[i], m_panes[i]);
        ui.DoUpdate(pTarget);
    }
}

// ---- dialogs -------------------------------------------------------------------------

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate) {
    // Only notes the parent; the widget is built later by CreateDialogWidget.
    m_pParentWnd = pParentWnd;
}

CDialog::~CDialog() = default;

QWidget* CDialog::CreateDialogWidget() {
    // Built once: later calls, such as a second DoModal, get the same widget back.
    if (m_widget)
        return m_widget;
    const DialogTemplate* tmpl = CResources::instance().dialog(m_nIDTemplate);
    // Without a parent of its own the dialog belongs to the main window, so it stays above it.
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    auto* dlg = new QDialog(parent ? parent->GetWidget() : nullptr);
    dlg->setObjectName(QStringLiteral("dialog%1").arg(m_nIDTemplate));
    AttachWidget(dlg);
    // An unknown template still gives a dialog, but without title or controls. It is already
    // attached, so it is released like any other.
    if (!tmpl)
        return dlg;
    dlg->setWindowTitle(QString::fromUtf8(tmpl->caption.c_str()));

    auto* outer = new QVBoxLayout(dlg);
    auto* body = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    auto* buttons = new QDialogButtonBox;
    outer->addLayout(body);
    outer->addWidget(buttons);
    for (const DialogItem& item : tmpl->items) {
        switch (item.kind) {
        case DialogItem::Kind::Icon: {
            auto* icon = new QLabel;
            icon->setPixmap(CResources::instance().icon(item.id).pixmap(32, 32));
            icon->setAlignment(Qt::AlignTop);
            body->addWidget(icon);
            break;
        }
        case DialogItem::Kind::Text: {
            auto* label = new QLabel(QString::fromUtf8(item.text.c_str()));
            // Numbered by the texts placed so far: the first is static0 and the second static1,
            // however many icons or buttons come between them.
            label->setObjectName(QStringLiteral("static%1").arg(texts->count()));
            texts->addWidget(label);
            break;
        }
        case DialogItem::Kind::Button: {
            auto* button = buttons->addButton(QString::fromUtf8(item.text.c_str()),
                                              item.id == IDOK ? QDialogButtonBox::AcceptRole
                                                              : QDialogButtonBox::RejectRole);
            // Only the IDOK button accepts and is the default; a button with any other id rejects
            // the dialog.
            button->setDefault(item.id == IDOK);
            break;
        }
        }
    }
    // Added after the loop, so icons stand to the left of the texts whatever the order of items in
    // the template.
    body->addLayout(texts, 1);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return dlg;
}

// The widget must exist before DoDataExchange and OnInitDialog, which run in that order before the
// dialog is shown. Closing it in any way but accepting gives IDCANCEL. The widget stays attached
// afterwards, until the window is destroyed.
int CDialog::DoModal() {
    auto* dlg = qobject_cast<QDialog*>(CreateDialogWidget());
    if (!dlg)
        return IDCANCEL;
    DoDataExchange();
    OnInitDialog();
    const int result = dlg->exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    return result;
}
