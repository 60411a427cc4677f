#include "quvo.h"

#include "childfrm.h"
#include "file_dialogs.h"
#include "image_files.h"
#include "mainfrm.h"
#include "quvodoc.h"
#include "quvoview.h"
#include "resource.h"
#include "vbfnarray1.h"
#include "worker_pool.h"

#include <cstdlib>
#include <iostream>

IMPLEMENT_DYNAMIC(CQuvoApp, CWinApp)

namespace {

// The registry's keys are child-frame handles: a view's key is its frame's,
// a document's that of its first view.
class FrameHandles : public HandleResolver {
public:
    int documentFrameHandle(CDocument* doc) override { return doc ? viewFrameHandle(doc->GetFirstView()) : 0; }
    int viewFrameHandle(CView* view) override {
        CWnd* parent = view ? view->GetParent() : nullptr;
        return parent ? parent->GetSafeHwnd() : 0;
    }
    int frameHandle(CFrameWnd* frame) override { return frame ? frame->GetSafeHwnd() : 0; }
};

FrameHandles frameHandles;

}  // namespace

// The one application object; its name is the application title.
CQuvoApp theApp;

CQuvoApp::CQuvoApp() {
    QuvoRegisterResources();
    SetHandleResolver(&frameHandles);
    OnCommandId(ID_APP_ABOUT, &CQuvoApp::OnAppAbout);
    OnCommandId(ID_FILE_NEW, &CWinApp::OnFileNew);
    OnCommandId(ID_FILE_OPEN, &CWinApp::OnFileOpen);
    OnCommandId(ID_FILE_IMPORT, &CQuvoApp::OnFileImport);
    OnCommandId(ID_FILE_PRINT_SETUP, &CWinApp::OnFilePrintSetup);
}

BOOL CQuvoApp::InitInstance() {
    // A worker count that is no count is said once, and the default is used.
    if (const char* threads = std::getenv("QUVO_THREADS"); threads && !workers::parseThreadCount(threads))
        std::cerr << "quvo: QUVO_THREADS=" << threads << " is no worker count (1 to " << workers::kMaxThreads
                  << "); using " << workers::threadCount() << "\n";
    if (!AfxSocketInit()) {
        AfxMessageBox(IDP_SOCKETS_INIT_FAILED);
        return FALSE;
    }
    AfxEnableControlContainer();
    Enable3dControlsStatic();

    SetRegistryKey("Local AppWizard-Generated Applications");
    LoadStdProfileSettings(4);

    // Every template shows the bitmap template's menu, so that Tools and
    // Special are there for every kind of document.
    for (UINT id : {IDR_BMPTYPE, IDR_IMGTYPE, IDR_QUVOTYPE}) {
        auto* tmpl = new CMultiDocTemplate(id, RUNTIME_CLASS(CQuvoDoc), RUNTIME_CLASS(CChildFrame),
                                           RUNTIME_CLASS(CQuvoView));
        tmpl->SetMenuResource(IDR_BMPTYPE);
        AddDocTemplate(tmpl);
    }

    auto* mainFrame = new CMainFrame;
    if (!mainFrame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
        mainFrame->DestroyWindow();
        return FALSE;
    }
    m_pMainWnd = mainFrame;

    mainFrame->DragAcceptFiles();
    EnableShellOpen();
    RegisterShellFileTypes(TRUE);

    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (!ProcessShellCommand(cmdInfo))
        return FALSE;

    mainFrame->ShowWindow(m_nCmdShow);
    mainFrame->UpdateWindow();
    return TRUE;
}

void CQuvoApp::OnAppAbout() {
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

void CQuvoApp::OnFileImport() { quvo::importFromDialog(); }

void CQuvoApp::PrepareFileDialog(FileDialogRequest& request) { quvo::prepareFileDialog(request); }

void CQuvoApp::FileDialogChosen(const FileDialogRequest& request, const QString& chosen, const QString& filter) {
    quvo::fileDialogChosen(request, chosen, filter);
}

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
