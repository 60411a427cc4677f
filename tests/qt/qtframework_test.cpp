// The document/view framework on its own: window handles, captions, command
// routing and update handlers, document lifetime, file-dialog filters and the
// message boxes raised while a window paints.
#include "afxwin.h"
#include "msgbox.h"
#include "test_env.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <set>

namespace {

QStringList g_boxes;
// Handlers append their name here in call order. Tests compare the whole list, which shows both
// which target took a command and that no other ran.
std::vector<std::string> g_calls;

// One resource id keys several things in InitInstance: the string, the menu and, for IDR_DOC and
// IDR_OTHER, the document template.
constexpr UINT IDR_MAIN = 128;
constexpr UINT IDR_DOC = 130;
constexpr UINT IDR_OTHER = 132;
constexpr UINT ID_PANE = 201;
constexpr UINT ID_ROUTED = 32900;    // handled by view, document, frame and app alike
constexpr UINT ID_DOC_ONLY = 32901;  // handled by the document
constexpr UINT ID_APP_ONLY = 32902;  // handled by the application
constexpr UINT ID_DISABLED = 32903;  // handler present, update disables it
constexpr UINT ID_UNHANDLED = 32904;

// Counts its living instances, so that cleanup() can check after each test that every document was
// destroyed.
class TestDoc : public CDocument {
    // The template creates document, frame and view from their runtime classes, so each of the
    // three needs this macro and its IMPLEMENT_DYNCREATE partner.
    DECLARE_DYNCREATE(TestDoc)
public:
    TestDoc() {
        OnCommandId(ID_ROUTED, &TestDoc::OnRouted);
        OnCommandId(ID_DOC_ONLY, &TestDoc::OnDocOnly);
        ++alive;
    }
    ~TestDoc() override { --alive; }
    void OnRouted() { g_calls.push_back("doc"); }
    void OnDocOnly() { g_calls.push_back("doc-only"); }
    static int alive;
};
int TestDoc::alive = 0;
IMPLEMENT_DYNCREATE(TestDoc, CDocument)

class TestView : public CScrollView {
    DECLARE_DYNCREATE(TestView)
public:
    TestView() { OnCommandId(ID_ROUTED, &TestView::OnRouted); }
    void OnRouted() { g_calls.push_back("view"); }
    void OnInitialUpdate() override {
        CScrollView::OnInitialUpdate();
        SetScrollSizes(MM_TEXT, CSize(40, 30));
    }
    void OnDraw(CDC* pDC) override {
        ++paints;
        // A box from inside a paint, as the registry's miss path raises them.
        if (reportWhilePainting)
            AfxMessageBox("drawn without an image");
        // Two pixels in 0x00RRGGBB form, red on the left and blue on the right;
        // scrollingMovesTheLogicalOrigin reads them back at (0, 0) and (1, 0).
        RgbRaster r;
        r.width = 2;
        r.height = 1;
        r.pixels = {0x00ff0000, 0x000000ff};
        // Drawing at the viewport origin makes the raster move with the scroll position; a fixed
        // 0, 0 would keep it in the corner.
        pDC->DrawRaster(pDC->ViewportOrgX(), pDC->ViewportOrgY(), r);
    }
    int paints = 0;
    bool reportWhilePainting = false;
};
IMPLEMENT_DYNCREATE(TestView, CScrollView)

class TestChild : public CMDIChildWnd {
    DECLARE_DYNCREATE(TestChild)
public:
    TestChild() { OnCommandId(ID_ROUTED, &TestChild::OnRouted); }
    void OnRouted() { g_calls.push_back("child"); }
};
IMPLEMENT_DYNCREATE(TestChild, CMDIChildWnd)

class TestMain : public CMDIFrameWnd {
public:
    TestMain() {
        OnUpdateId(ID_PANE, &TestMain::OnUpdatePane);
        // ID_DISABLED has a working handler as well as an update handler that disables it, so a
        // refusal can only come from the update step being asked first.
        OnCommandId(ID_DISABLED, &TestMain::OnDisabled);
        OnUpdateId(ID_DISABLED, &TestMain::OnUpdateDisabled);
    }
    // A result of -1 makes window creation fail, which LoadFrame reports and InitInstance passes
    // on as FALSE. The base class runs first because the status bar needs an existing parent
    // window.
    int OnCreate(LPCREATESTRUCT cs) override {
        if (CMDIFrameWnd::OnCreate(cs) == -1)
            return -1;
        // The separator takes index 0, so ID_PANE is the pane that the tests read with
        // GetPaneText(1).
        static const UINT panes[] = {ID_SEPARATOR, ID_PANE};
        if (!status.Create(this) || !status.SetIndicators(panes, 2))
            return -1;
        return 0;
    }
    void OnUpdatePane(CCmdUI* ui) {
        ui->Enable();
        ui->SetText(paneText.c_str());
    }
    void OnDisabled() { g_calls.push_back("disabled ran"); }
    void OnUpdateDisabled(CCmdUI* ui) { ui->Enable(FALSE); }
    CStatusBar status;
    std::string paneText = "pane";
};

class TestApp : public CWinApp {
public:
    TestApp() {
        OnCommandId(ID_ROUTED, &TestApp::OnRouted);
        OnCommandId(ID_APP_ONLY, &TestApp::OnAppOnly);
    }
    void OnRouted() { g_calls.push_back("app"); }
    void OnAppOnly() { g_calls.push_back("app-only"); }
    // Runs before every test, not once per process. The file-dialog test expects exactly the two
    // filters registered here, so templates of an earlier test must be gone by then.
    BOOL InitInstance() override {
        CResources& r = CResources::instance();
        r.setString(AFX_IDS_APP_TITLE, "quvo");
        r.setString(IDR_MAIN, "quvo");
        // Newlines separate the fields of a document string. The fourth is the dialog filter, here
        // "Picture Files (*.pic)", and the fifth the extension, ".pic"; an empty field still needs
        // its newline, or the later ones shift.
        r.setString(IDR_DOC, "\n pic\n pic\nPicture Files (*.pic)\n.pic\nTest.Pic\nTest Picture");
        r.setString(IDR_OTHER, "\nRaw\n\nRaw Files (*.raw)\n.raw\nTest.Raw\nTest Raw");
        r.setString(ID_PANE, "\"P=      \"");
        r.setMenu(IDR_MAIN, {MenuEntry::popup("&File", {MenuEntry::command(ID_FILE_OPEN, "&Open...")})});
        r.setMenu(IDR_DOC, {MenuEntry::popup("&File", {MenuEntry::command(ID_FILE_CLOSE, "&Close")}),
                            MenuEntry::popup("&Window", {MenuEntry::command(ID_WINDOW_NEW, "&New Window")})});
        // The order matters: IDR_DOC comes first, so openNew() uses it through front() and files
        // of unknown extension fall to it.
        for (UINT id : {IDR_DOC, IDR_OTHER})
            AddDocTemplate(new CMultiDocTemplate(id, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestChild),
                                                 RUNTIME_CLASS(TestView)));
        auto* main = new TestMain;
        if (!main->LoadFrame(IDR_MAIN))
            return FALSE;
        m_pMainWnd = main;
        main->ShowWindow(SW_SHOW);
        return TRUE;
    }
};

// Constructed before main() and thus before QApplication exists. TestApp's own constructor only
// registers handlers; the windows wait for InitInstance.
TestApp theTestApp;

// The cast holds because InitInstance stores a TestMain there; use it only between init() and
// cleanup().
TestMain* mainFrame() { return static_cast<TestMain*>(theTestApp.m_pMainWnd); }

// processEvents() alone does not deliver deferred deletions asked for at this loop level, so they
// are sent explicitly. The rounds repeat because destroying a window can post further events.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A null path asks the template for a new, untitled document. Events are settled before the
// return, so the window's first paints do not fall into the middle of a test.
TestView* openNew() {
    CDocument* doc = theTestApp.GetDocTemplates().front()->OpenDocumentFile(nullptr);
    settle();
    return doc ? static_cast<TestView*>(doc->GetFirstView()) : nullptr;
}

}  // namespace

class FrameworkTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        g_boxes.clear();
        g_calls.clear();
        QVERIFY(theTestApp.InitInstance());
    }
    void cleanup() {
        // Order matters here: closing can leave deletions pending, and settle() carries them out
        // before the living documents are counted.
        theTestApp.ExitInstance();
        settle();
        QCOMPARE(TestDoc::alive, 0);
        // The hook set by openPicksTheTemplateByExtension captures that test's locals by
        // reference, so it must not stay installed.
        CWinApp::SetFileDialogHook({});
    }

    void handlesAreUniqueAndKeyTheRegistry() {
        TestView* a = openNew();
        TestView* b = openNew();
        std::set<int> seen;
        for (CWnd* w : {static_cast<CWnd*>(mainFrame()), static_cast<CWnd*>(a), a->GetParent(),
                        static_cast<CWnd*>(b), b->GetParent()}) {
            QVERIFY(w->GetSafeHwnd() > 0);
            // insert() reports false in second when the value was already in the set, so a handle
            // used twice fails here.
            QVERIFY(seen.insert(w->GetSafeHwnd()).second);
        }
        // A closed frame's handle never comes back.
        const int closed = b->GetParent()->GetSafeHwnd();
        // The handle was saved first because b and its frame must not be touched once the window
        // has closed.
        static_cast<CMDIChildWnd*>(b->GetParent())->subWindow()->close();
        settle();
        TestView* c = openNew();
        QVERIFY(c->GetParent()->GetSafeHwnd() > closed);
    }

    void captionsAreCutWithoutSplittingCharacters() {
        TestView* v = openNew();
        CFrameWnd* frame = v->GetParentFrame();
        frame->SetWindowText("abcdef");
        char buffer[8];
        // The size includes the terminating null: 4 leaves room for three characters.
        QCOMPARE(frame->GetWindowText(buffer, 4), 3);
        QCOMPARE(std::string(buffer), std::string("abc"));
        frame->SetWindowText("ab\xc3\xa9z");  // "abéz"
        // The text is five bytes long, as the accented letter takes two. Three bytes would end in
        // half of that letter, so the cut falls back to "ab".
        QCOMPARE(frame->GetWindowText(buffer, 4), 2);
        QCOMPARE(std::string(buffer), std::string("ab"));
        // Four bytes of text now fit, which holds the accented letter whole and drops only the z.
        QCOMPARE(frame->GetWindowText(buffer, 5), 4);
    }

    // View, document, child frame and application all handle ID_ROUTED, so a single "view" entry
    // shows that the active view is asked first and that routing stops at the first handler.
    void commandsRouteFromTheActiveView() {
        TestView* v = openNew();
        QVERIFY(mainFrame()->MDIGetActive() == v->GetParentFrame());
        QVERIFY(mainFrame()->ExecuteCommand(ID_ROUTED));
        QVERIFY(mainFrame()->ExecuteCommand(ID_DOC_ONLY));
        QVERIFY(mainFrame()->ExecuteCommand(ID_APP_ONLY));
        QVERIFY(!mainFrame()->ExecuteCommand(ID_DISABLED));
        QVERIFY(!mainFrame()->ExecuteCommand(ID_UNHANDLED));
        QCOMPARE(g_calls, (std::vector<std::string>{"view", "doc-only", "app-only"}));
        // Without a child frame the main frame passes on to the application.
        v->GetDocument()->OnCloseDocument();
        settle();
        g_calls.clear();
        QVERIFY(mainFrame()->ExecuteCommand(ID_ROUTED));
        // The document's handler is out of reach once its last frame has gone, so the command is
        // refused rather than sent to a closed document.
        QVERIFY(!mainFrame()->ExecuteCommand(ID_DOC_ONLY));
        QCOMPARE(g_calls, (std::vector<std::string>{"app"}));
    }

    void idleUpdatesSetPanesAndActions() {
        // Until the first update a pane shows the string that sized it.
        QCOMPARE(mainFrame()->status.GetPaneText(1), std::string("\"P=      \""));
        openNew();
        theTestApp.OnIdle(0);
        QCOMPARE(mainFrame()->status.GetPaneText(1), std::string("pane"));
        // The new text reaches the pane only when OnIdle runs the update handler again; setting
        // the field changes nothing on screen by itself.
        mainFrame()->paneText = "later";
        theTestApp.OnIdle(0);
        QCOMPARE(mainFrame()->status.GetPaneText(1), std::string("later"));
        // Each action is first set to the opposite of what its update should give, so the checks
        // below can pass only if OnIdle really changed it. ID_UNHANDLED has no update handler and
        // must be disabled for want of a command handler.
        for (UINT id : {ID_DISABLED, ID_UNHANDLED, ID_FILE_CLOSE})
            mainFrame()->commandAction(id)->setEnabled(id != ID_FILE_CLOSE);
        theTestApp.OnIdle(0);
        QVERIFY(!mainFrame()->commandAction(ID_DISABLED)->isEnabled());
        QVERIFY(!mainFrame()->commandAction(ID_UNHANDLED)->isEnabled());
        QVERIFY(mainFrame()->commandAction(ID_FILE_CLOSE)->isEnabled());
    }

    void aDocumentLivesAsLongAsItsViews() {
        TestView* v = openNew();
        CDocument* doc = v->GetDocument();
        // New Window adds a second view to the same document, so the view count becomes 2 while
        // the number of documents stays 1.
        QVERIFY(mainFrame()->ExecuteCommand(ID_WINDOW_NEW));
        settle();
        QCOMPARE(doc->GetViews().size(), std::size_t(2));
        QCOMPARE(TestDoc::alive, 1);
        static_cast<CMDIChildWnd*>(v->GetParent())->subWindow()->close();
        settle();
        QCOMPARE(TestDoc::alive, 1);
        QCOMPARE(doc->GetViews().size(), std::size_t(1));
        // One child frame is left, so the document menu stays; the main menu returns only after
        // the last one closes.
        QCOMPARE(mainFrame()->GetMenuResource(), IDR_DOC);
        QVERIFY(mainFrame()->ExecuteCommand(ID_FILE_CLOSE));
        settle();
        QCOMPARE(TestDoc::alive, 0);
        QCOMPARE(mainFrame()->GetMenuResource(), IDR_MAIN);
        QVERIFY(mainFrame()->children().empty());
    }

    void openPicksTheTemplateByExtension() {
        QTemporaryDir dir;
        QStringList offered;
        // Stands in for the dialog: it receives the filters on offer, supplies the path and
        // returns true as if the user had accepted.
        CWinApp::SetFileDialogHook([&](const CWinApp::FileDialogRequest& r, QString& chosen) {
            offered = r.filters;
            chosen = dir.filePath("x.raw");
            return true;
        });
        QFile f(dir.filePath("x.raw"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        theTestApp.OnFileOpen();
        settle();
        // Filters follow the order in which the templates were added, with the catch-all entry
        // last.
        QCOMPARE(offered, QStringList({"Picture Files (*.pic)", "Raw Files (*.raw)", "All Files (*.*)"}));
        CDocument* doc = mainFrame()->GetActiveDocument();
        QVERIFY(doc);
        QCOMPARE(doc->GetDocTemplate()->GetResourceID(), IDR_OTHER);
        QCOMPARE(doc->GetTitle(), std::string("x.raw"));
        // An unknown extension falls to the first template.
        QFile g(dir.filePath("y.zzz"));
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.close();
        // Opens by path without the dialog; ".zzz" matches neither template's extension.
        doc = theTestApp.OpenDocumentFile(dir.filePath("y.zzz").toUtf8().constData());
        QVERIFY(doc);
        QCOMPARE(doc->GetDocTemplate()->GetResourceID(), IDR_DOC);
    }

    void boxesRaisedWhilePaintingWaitAndComeOncePerFrame() {
        std::vector<QString> shown;
        // Records whether a paint was still in progress when the box appeared; "painting=0" shows
        // that it was held until the paint had ended. The lambda refers to a local vector, so it
        // must not outlive this test.
        AfxInstallGuiMessageBoxHandler([&](const QString& text, unsigned) {
            shown.push_back(QStringLiteral("%1 painting=%2").arg(text).arg(CPaintScope::active()));
            return IDOK;
        });
        TestView* a = openNew();
        TestView* b = openNew();
        a->reportWhilePainting = b->reportWhilePainting = true;
        // grab() runs OnDraw at once without the event loop, so a held box cannot appear before
        // settle() is called.
        auto paint = [](TestView* v) {
            qobject_cast<QAbstractScrollArea*>(v->GetWidget())->viewport()->grab();
        };
        paint(a);
        QVERIFY(shown.empty());  // held back during the paint
        settle();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown.front(), QString("drawn without an image painting=0"));
        paint(a);
        paint(a);
        paint(b);
        settle();
        // The box from a was shown in the earlier round, so its two new paints add nothing: the
        // limit lasts across paints and event rounds. Only b adds one, taking the count from 1 to
        // 2.
        QCOMPARE(shown.size(), std::size_t(2));  // once for a, once for b
        // Outside a paint every box shows at once.
        AfxMessageBox("direct");
        QCOMPARE(shown.back(), QString("direct painting=0"));
        AfxMessageBox("direct");
        // The two direct calls carry the same text yet both count, 2 + 2 = 4, so repeats are
        // merged only for boxes raised while painting.
        QCOMPARE(shown.size(), std::size_t(4));
        SetMessageBoxHandler({});
    }

    void scrollingMovesTheLogicalOrigin() {
        TestView* v = openNew();
        v->SetScrollSizes(MM_TEXT, CSize(2000, 1500));
        auto* area = qobject_cast<QAbstractScrollArea*>(v->GetWidget());
        // A frame far smaller than the 2000 x 1500 contents gives both scroll bars a range to move
        // in.
        v->GetParentFrame()->GetWidget()->resize(300, 200);
        settle();
        v->UpdateBars();
        // The last position puts the right edge of the contents at the right edge of the viewport:
        // a viewport 280 wide would give 1720.
        QCOMPARE(area->horizontalScrollBar()->maximum(), 2000 - area->viewport()->width());
        v->ScrollToPosition(CPoint(100, 50));
        CClientDC dc(v);
        // OnPrepareDC moves the origin by the scroll position, so device point (10, 20) becomes
        // (10 + 100, 20 + 50) = (110, 70).
        v->OnPrepareDC(&dc);
        CPoint p(10, 20);
        dc.DPtoLP(&p);
        QCOMPARE(p, CPoint(110, 70));
        // The picture drawn at the logical origin lies outside the scrolled client area now.
        const QImage shot = area->viewport()->grab().toImage();
        QVERIFY(shot.pixel(0, 0) != qRgb(255, 0, 0));
        // Scrolling back shows that the missing red pixel was due to the offset and not to a view
        // that had failed to draw.
        v->ScrollToPosition(CPoint(0, 0));
        const QImage top = area->viewport()->grab().toImage();
        QCOMPARE(top.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(top.pixel(1, 0), qRgb(0, 0, 255));
    }
};

int main(int argc, char** argv) {
    prepareTestEnvironment();
    QApplication app(argc, argv);
    AfxInstallFramework();
    // Answers every box with IDOK at once, so that no modal box stops an unattended run.
    SetMessageBoxHandler([](const char* text, unsigned) {
        g_boxes << QString::fromUtf8(text);
        return IDOK;
    });
    FrameworkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qtframework_test.moc"
