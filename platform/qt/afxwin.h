// The workbench's document/view framework on Qt Widgets: windows, frames,
// control bars, dialogs, views, documents, document templates and the
// application object. The classes carry the names their callers use; inside,
// each window is a Qt widget (QMainWindow with a QMdiArea, QMdiSubWindow,
// QAbstractScrollArea, QToolBar, QStatusBar, QDialog).
#pragma once

#include "afxdefs.h"
#include "afxres.h"
#include "cdc.h"
#include "cfile.h"
#include "cmdtarget.h"
#include "qtdc.h"

#include <QPointer>
#include <QWidget>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPrinter;
class QStatusBar;
class QToolBar;
class QWidget;

class CDocument;
class CDocTemplate;
class CFrameWnd;
class CMDIChildWnd;
class CMDIFrameWnd;
class CView;
class CWinApp;

struct CREATESTRUCT {
    unsigned long style = 0;
};
using LPCREATESTRUCT = CREATESTRUCT*;

// What a frame needs to make its view.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

// ---- windows ----------------------------------------------------------------

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    ~CWnd() override;

    // Every window has a handle from a counter that starts at 1 and never repeats.
    int GetSafeHwnd() const { return m_hWnd; }
    QWidget* GetWidget() const { return m_widget; }

    void SetWindowText(const char* text);
    // Copies at most maxCount - 1 bytes and a terminating zero; returns the length copied.
    int GetWindowText(char* buffer, int maxCount) const;
    std::string GetWindowTextString() const;

    CWnd* GetParent() const { return m_pParentWnd; }
    CFrameWnd* GetParentFrame() const;
    CFrameWnd* GetTopLevelFrame() const;

    virtual void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    void DragAcceptFiles(BOOL bAccept = TRUE);

    // Destroys the window; frames and views delete their object with it.
    virtual BOOL DestroyWindow();

    // Called by the widget when Qt destroys it first.
    virtual void OnWidgetDestroyed();

    const int m_hWnd;

protected:
    void AttachWidget(QWidget* widget);
    // Forgets the widget and lets Qt delete it once control is back in the event loop.
    void ReleaseWidget();

    CWnd* m_pParentWnd = nullptr;
    QPointer<QWidget> m_widget;
};

class CControlBar : public CWnd {
    DECLARE_DYNAMIC(CControlBar)
public:
    virtual void OnUpdateCmdUI(CFrameWnd* pTarget) = 0;
    void EnableDocking(unsigned long dwDockStyle);
    unsigned long m_dwDockStyle = 0;
};

class CToolBar : public CControlBar {
    DECLARE_DYNAMIC(CToolBar)
public:
    BOOL CreateEx(CWnd* pParentWnd, unsigned long dwCtrlStyle, unsigned long dwStyle,
                  CRect rcBorders = CRect(0, 0, 0, 0), UINT nID = AFX_IDW_TOOLBAR);
    BOOL LoadToolBar(UINT nIDResource);
    void OnUpdateCmdUI(CFrameWnd* pTarget) override;
    QToolBar* toolBar() const;
    // Command ids of the buttons in order, ID_SEPARATOR for separators.
    const std::vector<UINT>& buttons() const { return m_buttons; }

private:
    std::vector<UINT> m_buttons;
};

class CStatusBar : public CControlBar {
    DECLARE_DYNAMIC(CStatusBar)
public:
    BOOL Create(CWnd* pParentWnd, unsigned long dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT nID = AFX_IDW_STATUS_BAR);
    // Pane 0 (ID_SEPARATOR) shows prompts and messages; every other pane takes
    // its width and first text from the string resource of its id.
    BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
    int CommandToIndex(UINT nIDFind) const;
    std::string GetPaneText(int nIndex) const;
    BOOL SetPaneText(int nIndex, const char* text);
    void OnUpdateCmdUI(CFrameWnd* pTarget) override;
    QStatusBar* statusBar() const;

private:
    std::vector<UINT> m_ids;
    std::vector<QLabel*> m_panes;  // null for the message pane
};

class CFrameWnd : public CWnd {
    DECLARE_DYNAMIC(CFrameWnd)
public:
    CFrameWnd();
    ~CFrameWnd() override;

    virtual BOOL LoadFrame(UINT nIDResource, unsigned long dwDefaultStyle, CWnd* pParentWnd = nullptr,
                           CCreateContext* pContext = nullptr) = 0;
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual int OnCreate(LPCREATESTRUCT lpCreateStruct);
    // Makes the view that the creation context names.
    virtual BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext);
    CView* CreateView(CCreateContext* pContext);

    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* pView);
    virtual CFrameWnd* GetActiveFrame() { return this; }
    virtual CDocument* GetActiveDocument();
    const std::vector<CView*>& GetViews() const { return m_views; }

    // Sends every view its initial update, makes the first view active and shows the frame.
    virtual void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
    // The frame and everything its views show.
    void Invalidate(BOOL bErase = TRUE) override;
    virtual void ActivateFrame(int nCmdShow = -1);
    virtual void OnUpdateFrameTitle(BOOL bAddToTitle);

    void EnableDocking(unsigned long dwDockStyle) { m_dwDockStyle = dwDockStyle; }
    void DockControlBar(CControlBar* pBar);
    void ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay);

    // Update handlers of every toolbar button and status pane (called at idle time).
    virtual void OnUpdateControlBars();

    BOOL OnCmdMsg(UINT nID, CCmdUI* pCmdUI) override;

    UINT m_nIDHelp = 0;

    // Help: the built-in help page.
    void OnHelpFinder();
    void OnHelp();
    void OnContextHelp();
    void OnDefaultHelp();
    // View > Toolbar, View > Status Bar.
    BOOL OnBarCheck(UINT nID);
    void OnUpdateControlBarMenu(CCmdUI* pCmdUI);

protected:
    friend class CView;
    void AddView(CView* pView);
    void RemoveView(CView* pView);
    // The frame's control bars, for OnUpdateControlBars and the View menu.
    CControlBar* FindBar(UINT nID) const;
    void RegisterBar(UINT nID, CControlBar* pBar);

    std::vector<CView*> m_views;
    CView* m_pViewActive = nullptr;
    std::vector<std::pair<UINT, CControlBar*>> m_bars;
    unsigned long m_dwDockStyle = 0;
    bool m_bDestroying = false;
    friend class CToolBar;
    friend class CStatusBar;
};

class CMDIChildWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CMDIChildWnd)
public:
    CMDIChildWnd();
    ~CMDIChildWnd() override;

    BOOL LoadFrame(UINT nIDResource, unsigned long dwDefaultStyle, CWnd* pParentWnd = nullptr,
                   CCreateContext* pContext = nullptr) override;
    BOOL DestroyWindow() override;
    void OnWidgetDestroyed() override;
    void ActivateFrame(int nCmdShow = -1) override;
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;
    CMDIFrameWnd* GetMDIFrame() const;
    void MDIActivate();
    void MDIDestroy() { DestroyWindow(); }
    QMdiSubWindow* subWindow() const;

    // The menu resource that the main frame shows while this frame is active (0: none).
    UINT m_nIDMenu = 0;
};

class CMDIFrameWnd : public CFrameWnd {
    DECLARE_DYNAMIC(CMDIFrameWnd)
public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    BOOL LoadFrame(UINT nIDResource, unsigned long dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr) override;
    BOOL DestroyWindow() override;
    CFrameWnd* GetActiveFrame() override;
    CDocument* GetActiveDocument() override;
    BOOL OnCmdMsg(UINT nID, CCmdUI* pCmdUI) override;
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;

    CMDIChildWnd* MDIGetActive() const { return m_pActiveChild; }
    void MDIActivate(CMDIChildWnd* pChild);
    void MDICascade();
    void MDITile();
    void MDIIconArrange();
    const std::vector<CMDIChildWnd*>& children() const { return m_children; }

    // Shows the menu resource (rebuilt from the resource table).
    void SetMenuResource(UINT nIDMenu);
    UINT GetMenuResource() const { return m_nIDMenuShown; }
    // The action of a command: one per id, shared by menus, accelerators and toolbar.
    QAction* commandAction(UINT nID);
    // Runs every update handler now (what the framework does at idle time).
    void UpdateAllCommandStates();
    QMainWindow* mainWindow() const;
    QMdiArea* mdiArea() const { return m_mdiArea; }
    // The size of the area that holds the child frames.
    QSize MDIClientSize() const;

    // Window menu commands.
    void OnWindowNew();
    void OnWindowCascade() { MDICascade(); }
    void OnWindowTile() { MDITile(); }
    void OnWindowArrange() { MDIIconArrange(); }

    // After another window of the area became the active one: a child frame
    // or any other subwindow (a plot, a table). Not called when the main
    // window only loses the focus and gets it back.
    virtual void OnActiveSubWindowChanged(QMdiSubWindow*) {}

    // Called by the widgets.
    void OnChildActivated(CMDIChildWnd* pChild);
    void OnChildCreated(CMDIChildWnd* pChild);
    void OnChildDestroyed(CMDIChildWnd* pChild);
    void OnDropFiles(const QStringList& paths);
    bool OnClose();

private:
    void BuildMenuBar();
    void FillMenu(QMenu* menu, const std::vector<MenuEntry>& items);
    void AddWindowList(QMenu* menu);
    void AddRecentFiles(QMenu* menu);
    void UpdateMenuStates(QMenu* menu);
    void CreateAccelerators(UINT nIDResource);
    std::string MenuText(UINT nID) const;
    // The menu text without its mnemonic marks and trailing dots ("Save As").
    std::string CommandName(UINT nID) const override;

    QMdiArea* m_mdiArea = nullptr;
    UINT m_nIDResource = 0;
    UINT m_nIDMenuShown = 0;
    std::vector<CMDIChildWnd*> m_children;
    CMDIChildWnd* m_pActiveChild = nullptr;
    QPointer<QMdiSubWindow> m_lastActiveSub;
    CDocument* m_pTitleDoc = nullptr;
    std::map<UINT, QAction*> m_actions;
    std::map<UINT, std::vector<QKeySequence>> m_keys;
};

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;
    // IDOK when closed with OK, IDCANCEL otherwise.
    virtual int DoModal();
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void DoDataExchange() {}
    // Builds the dialog from its template without showing it.
    QWidget* CreateDialogWidget();

private:
    UINT m_nIDTemplate;
};

// ---- views --------------------------------------------------------------------

struct CPrintInfo {
    bool m_bPreview = false;
    bool m_bDirect = false;
    bool m_bContinuePrinting = true;
    UINT m_nCurPage = 1;
    UINT m_nMaxPage = 0xffff;
    CRect m_rectDraw;
    QPrinter* m_pPrinter = nullptr;
    UINT GetMaxPage() const { return m_nMaxPage; }
    void SetMaxPage(UINT n) { m_nMaxPage = n; }
};

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    CView();
    ~CView() override;

    BOOL Create(CWnd* pParentWnd, CCreateContext* pContext);
    CDocument* GetDocument() const { return m_pDocument; }
    BOOL DestroyWindow() override;

    virtual void OnInitialUpdate();
    virtual void OnUpdate(CView* pSender, long lHint, CObject* pHint);
    virtual void OnDraw(CDC* pDC) = 0;
    virtual void OnPrepareDC(CDC* pDC, CPrintInfo* pInfo = nullptr);
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);

    // Printing: the print and preview commands call these in the usual order.
    virtual BOOL OnPreparePrinting(CPrintInfo* pInfo);
    virtual void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo);
    virtual void OnPrint(CDC* pDC, CPrintInfo* pInfo);
    virtual void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo);
    BOOL DoPreparePrinting(CPrintInfo* pInfo);
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    // Prints every page onto the printer (the dialogs have been dealt with).
    bool PrintPages(QPrinter& printer, CPrintInfo& info);

    // Mouse messages (device coordinates of the view's client area).
    virtual void OnMouseMove(UINT nFlags, CPoint point);
    virtual void OnLButtonDown(UINT nFlags, CPoint point);
    virtual void OnLButtonDblClk(UINT nFlags, CPoint point);
    // The wheel over the view; true when the view used it, else the view scrolls.
    virtual BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    // After the visible part moved (scroll bars, wheel, panning, zoom).
    virtual void OnScrolled() {}

    // Where the pointer was at the last mouse message, in the client area's
    // coordinates with the fraction that a device pixel ratio above 1 gives.
    QPointF PointerPosition() const { return m_pointerPos; }
    bool PointerInside() const { return m_bPointerInside; }
    void SetPointerPosition(QPointF pos, bool inside) {
        m_pointerPos = pos;
        m_bPointerInside = inside;
    }

    BOOL OnCmdMsg(UINT nID, CCmdUI* pCmdUI) override;

    // Called by the widget.
    void PaintFromWidget(QPainter& painter);
    // Size of the area that the view draws into, in device pixels.
    CSize ClientSize() const;

protected:
    friend class CDocument;
    friend class CFrameWnd;
    virtual void ConfigureWidget() {}
    CDocument* m_pDocument = nullptr;
    bool m_bInitialUpdateDone = false;
    QPointF m_pointerPos;
    bool m_bPointerInside = false;
};

class CScrollView : public CView {
    DECLARE_DYNAMIC(CScrollView)
public:
    CScrollView();
    void SetScrollSizes(int nMapMode, CSize sizeTotal, const CSize& sizePage = sizeDefault,
                        const CSize& sizeLine = sizeDefault);
    CSize GetTotalSize() const { return m_totalLog; }
    // In logical units, as the scroll sizes.
    CPoint GetScrollPosition() const;
    void ScrollToPosition(CPoint pt);
    void OnPrepareDC(CDC* pDC, CPrintInfo* pInfo = nullptr) override;
    // Called by the widget when its size changes.
    void UpdateBars();

    // Device pixels per logical unit as a fraction num/den (1/1 unless the
    // view zooms). The logical point under the client position anchor stays
    // where it is; without one, the centre of the client area stays.
    void SetScale(int num, int den);
    void SetScale(int num, int den, QPointF anchor);
    int ScaleNum() const { return m_scaleNum; }
    int ScaleDen() const { return m_scaleDen; }
    // The total size in device pixels at the current scale.
    CSize DeviceTotalSize() const;
    // The part of the picture that the client area shows, in device pixels
    // from the picture's top-left corner (cut to the picture).
    QRect VisibleDeviceRect() const;
    // The client area's size with no scroll bars shown.
    QSize MaximumClientSize() const;
    // Keeps panel (made a child of the view's widget) beside the client
    // area, along its right edge and as tall as it, in room of the panel's
    // width hint taken from the client area; null gives the room back. The
    // panel stays the caller's to delete.
    void SetSidePanel(QWidget* panel);

    // The logical unit drawn under a client position: the one shown on the
    // screen pixel there, so each of the client pixels num*x .. num*x+num-1
    // names unit x at every device pixel ratio. And the
    // client position of a logical point (of a unit's top-left corner for
    // whole numbers).
    QPoint LogicalAt(QPointF clientPos) const;
    QPointF ClientPosOf(QPointF logical) const;

protected:
    void ConfigureWidget() override;

private:
    int m_nMapMode = MM_TEXT;
    CSize m_totalLog;
    CSize m_pageLog;
    CSize m_lineLog;
    int m_scaleNum = 1;
    int m_scaleDen = 1;
};

// ---- documents -------------------------------------------------------------------

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument();
    ~CDocument() override;

    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(const char* lpszPathName);
    virtual BOOL OnSaveDocument(const char* lpszPathName);
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    virtual void Serialize(CArchive& ar);
    virtual BOOL SaveModified() { return TRUE; }
    virtual BOOL CanCloseFrame(CFrameWnd*) { return SaveModified(); }

    void AddView(CView* pView);
    void RemoveView(CView* pView);
    const std::vector<CView*>& GetViews() const { return m_views; }
    CView* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front(); }
    void UpdateAllViews(CView* pSender, long lHint = 0, CObject* pHint = nullptr);

    const std::string& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(const char* lpszTitle);
    const std::string& GetPathName() const { return m_strPathName; }
    virtual void SetPathName(const char* lpszPathName, BOOL bAddToMRU = TRUE);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
    BOOL IsModified() const { return m_bModified; }
    void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified != FALSE; }

    // Save (path empty: ask) and Save As.
    BOOL DoSave(const char* lpszPathName, BOOL bReplace = TRUE);
    BOOL DoFileSave();
    // False where Save must ask for a name although the document has a path
    // (one it was read from but cannot be written back to).
    virtual bool CanSaveInPlace() const { return true; }
    // The name that Save As offers: the document's path, else its title with
    // the template's extension.
    virtual std::string ProposedSaveName() const;
    // The one line that ends a save which did not happen, saying what became
    // of the file at path.
    static std::string NotSavedMessage(const char* path);

    void OnFileClose();
    void OnFileSave();
    void OnFileSaveAs();
    void OnFileSendMail();
    void OnUpdateFileSendMail(CCmdUI* pCmdUI);

    // Hands a saved copy to the desktop's mail client; replaceable for tests.
    using MailLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;
    static void SetMailLauncher(MailLauncher launcher);
    static bool MailServiceAvailable();

    BOOL OnCmdMsg(UINT nID, CCmdUI* pCmdUI) override;

    BOOL m_bAutoDelete = TRUE;

protected:
    friend class CDocTemplate;

    CDocTemplate* m_pDocTemplate = nullptr;

private:
    std::vector<CView*> m_views;
    std::string m_strTitle;
    std::string m_strPathName;
    bool m_bModified = false;
};

class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
public:
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName,
    };
    enum Confidence {
        noAttempt,
        maybeAttemptForeign,
        maybeAttemptNative,
        yesAttemptForeign,
        yesAttemptNative,
        yesAlreadyOpen,
    };

    CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                 const CRuntimeClass* pViewClass);
    ~CDocTemplate() override;

    BOOL GetDocString(std::string& rString, DocStringIndex index) const;
    virtual Confidence MatchDocType(const char* lpszPathName, CDocument*& rpDocMatch);
    virtual CDocument* CreateNewDocument();
    virtual CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther);
    virtual void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE);
    virtual CDocument* OpenDocumentFile(const char* lpszPathName, BOOL bMakeVisible = TRUE) = 0;
    virtual void SetDefaultTitle(CDocument* pDocument) = 0;
    virtual void AddDocument(CDocument* pDoc);
    virtual void RemoveDocument(CDocument* pDoc);
    const std::vector<CDocument*>& GetDocuments() const { return m_docList; }
    void CloseAllDocuments(BOOL bEndSession);

    UINT GetResourceID() const { return m_nIDResource; }
    // The menu shown while a frame of this template is active (0: none of its own).
    UINT GetMenuResource() const { return m_nIDMenu; }
    void SetMenuResource(UINT nIDMenu) { m_nIDMenu = nIDMenu; }
    QIcon GetFrameIcon() const;

protected:
    UINT m_nIDResource;
    UINT m_nIDMenu = 0;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
    std::string m_strDocStrings;
    std::vector<CDocument*> m_docList;
};

class CMultiDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CMultiDocTemplate)
public:
    using CDocTemplate::CDocTemplate;
    CDocument* OpenDocumentFile(const char* lpszPathName, BOOL bMakeVisible = TRUE) override;
    void SetDefaultTitle(CDocument* pDocument) override;

private:
    int m_nUntitledCount = 0;
};

// ---- application -------------------------------------------------------------------

class CCommandLineInfo {
public:
    enum { FileNew, FileOpen, FileNothing } m_nShellCommand = FileNew;
    std::string m_strFileName;
};

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // Without a name the application title (string 57344) is used.
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance();
    // Runs the update handlers of the main frame's toolbar, status bar and actions.
    virtual BOOL OnIdle(LONG lCount);
    // Starts calling OnIdle after bursts of input (the main frame asks for it).
    void EnableIdleUpdates();

    void SetRegistryKey(const char* lpszRegistryKey);
    void LoadStdProfileSettings(UINT nMaxMRU = 4);
    void AddDocTemplate(CDocTemplate* pTemplate);
    const std::vector<CDocTemplate*>& GetDocTemplates() const { return m_templates; }
    void EnableShellOpen();
    void RegisterShellFileTypes(BOOL bCompat = FALSE);
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);
    // Files handed over by a second start: the main window comes to the
    // front and each file opens as one named on the command line.
    void OnShellOpen(const QStringList& paths);
    virtual CDocument* OpenDocumentFile(const char* lpszFileName);
    virtual void AddToRecentFileList(const char* lpszPathName);
    std::vector<std::string> GetRecentFiles() const { return m_recent; }
    void CloseAllDocuments(BOOL bEndSession);
    int GetOpenDocumentCount() const;

    void OnFileNew();
    void OnFileOpen();
    void OnFilePrintSetup();
    void OnAppExit();
    BOOL OnOpenRecentFile(UINT nID);
    void ShowHelpPage();

    // The file dialogs; tests replace them. Returns false when cancelled.
    struct FileDialogRequest {
        bool open = true;
        QString title;
        QStringList filters;  // in order; the first is selected
        QString defaultSuffix;
        QString fileName;     // suggested name
        QString folder;       // where the dialog opens (AfxFileDialogFolder)
        QString* selectedFilter = nullptr;  // when given, receives the filter chosen
        // The kind of file ("images", "export", "mask"...): the application
        // may remember its last folder and filter; empty for none.
        QString kind;
        // The filter selected first, when not the first one.
        QString initialFilter;
        // The dialog's filters stay as given, the first one selected.
        bool keepFilters = false;
    };
    using FileDialogHook = std::function<bool(const FileDialogRequest&, QString& chosen)>;
    static void SetFileDialogHook(FileDialogHook hook);
    bool DoPromptFileName(std::string& fileName, const char* title, bool open, CDocTemplate* pTemplate);
    // Shows the dialog of request (or hands it to the test's hook); false when cancelled.
    bool RunFileDialog(const FileDialogRequest& request, std::string& fileName);
    // Before a dialog shows: where it opens and what it selects first (by
    // default the folder of the last file chosen). After a file was chosen:
    // what the application keeps of it.
    virtual void PrepareFileDialog(FileDialogRequest& request);
    virtual void FileDialogChosen(const FileDialogRequest& request, const QString& chosen, const QString& filter);

    QPrinter* GetPrinter();
    // Organisation and application under which the settings are kept.
    QString settingsOrganization() const;
    QString settingsApplication() const;

    // The program's arguments after its name (set before InitInstance).
    std::vector<std::string> m_args;
    CWnd* m_pMainWnd = nullptr;
    std::string m_strAppName;
    std::string m_strRegistryKey;
    int m_nCmdShow = SW_SHOWNORMAL;
    bool m_bShellOpen = false;

private:
    void LoadRecentFiles();
    void SaveRecentFiles() const;
    void ScheduleIdle();
    friend class IdleFilter;

    std::vector<CDocTemplate*> m_templates;
    std::vector<std::string> m_recent;
    UINT m_nMaxMRU = 0;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<class IdleFilter> m_idle;
    QPointer<QWidget> m_help;
};

// The folder file dialogs open in: the one the program was started from,
// then the one of the file last chosen in any of them.
QString AfxFileDialogFolder();
void AfxRememberFileDialogFolder(const QString& chosenFile);
// At start (AfxInstallFramework): the current folder.
void AfxSetFileDialogFolder(const QString& folder);

// The key letter of a menu text: the character after a single '&' ("&&" is
// an ampersand shown); null when the text has none.
QChar AfxMnemonic(const QString& text);

// Sizes a child window that is about to be shown for the first time within
// the visible part of its MDI area (CMDIFrameWnd::MDIClientSize()) and moves
// it so that it lies wholly inside: the area's own cascade would otherwise
// place a large or late window partly beyond the area's edges.
void AfxFitIntoMDIArea(QMdiSubWindow* sub, QSize visible);

// Shows the wait cursor while it lives (boxes shown meanwhile get the arrow).
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
const char* AfxGetAppName();
// POSIX sockets need no set-up beyond not dying of SIGPIPE on a closed peer.
BOOL AfxSocketInit();
inline void AfxEnableControlContainer() {}
inline void Enable3dControlsStatic() {}


// The files among the program's arguments, as absolute paths (options and
// "--" left out).
QStringList AfxCommandLineFiles(const std::vector<std::string>& args);

// Entry point: makes the Qt application, installs the message-box handler and
// the window-handle resolver, runs InitInstance and the event loop.
int AfxWinMain(int argc, char** argv);
// What AfxWinMain installs, for tests that start the application themselves.
void AfxInstallFramework();
