// The application object: settings and recent files, templates, command line,
// the standard file commands, idle-time updates and the entry point.
#include "afxwin.h"
#include "msgbox.h"
#include "singleinstance.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QFileInfo>
#include <QInputDialog>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSettings>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <filesystem>

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {

// Points to the application object constructed last and doesn't own it. The constructor sets it
// and the destructor clears it.
CWinApp* g_app = nullptr;

// A function-local static is built at its first use, so no caller depends on the order in which
// globals are initialised.
QString& dialogFolder() {
    static QString folder;
    return folder;
}

// While the hook is empty, RunFileDialog shows the real dialog. Once one is set, it answers in the
// dialog's place.
CWinApp::FileDialogHook& fileDialogHook() {
    static CWinApp::FileDialogHook hook;
    return hook;
}


}  // namespace

// Runs the update handlers once the events of a burst of input are handled.
class IdleFilter : public QObject {
public:
    explicit IdleFilter(CWinApp* app) : m_app(app) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        // With an interval of zero the timeout comes once the event loop has worked through what
        // was queued, so a burst of twenty mouse moves can end in a single OnIdle. The timer is
        // also the context object, so the connection ends with it.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { m_app->OnIdle(0); });
    }
    // A request made while the timer is pending joins that run instead of adding another.
    void schedule() {
        if (!m_timer.isActive())
            m_timer.start();
    }

protected:
    // Installed on the application object, the filter sees an event before its receiver does. The
    // update is therefore scheduled rather than run here, or it would show the state from before
    // the event was handled. The base class returns false, so the event still reaches its
    // receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::WindowActivate:
        case QEvent::FocusIn:
        case QEvent::Show:
        case QEvent::Close:
            schedule();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CWinApp* m_app;
    QTimer m_timer;
};

// Qt keeps override cursors on a stack, so these objects can be nested as long as each push has
// its pop in the destructor. Without a GUI application object there is no cursor to set and
// nothing happens.
CWaitCursor::CWaitCursor() {
    if (QGuiApplication::instance())
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor() {
    if (QGuiApplication::instance())
        QApplication::restoreOverrideCursor();
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

// The pointer belongs to a string kept here or in the application object, so callers must not free
// it, nor hold it across a change of that string. An application constructed without a name takes
// the title from the resources at the first call and keeps it.
const char* AfxGetAppName() {
    if (!g_app) {
        static std::string title;
        title = CResources::instance().string(AFX_IDS_APP_TITLE);
        return title.c_str();
    }
    if (g_app->m_strAppName.empty())
        g_app->m_strAppName = CResources::instance().string(AFX_IDS_APP_TITLE);
    return g_app->m_strAppName.c_str();
}

// With SIGPIPE ignored, writing to a socket whose peer has closed fails with EPIPE instead of
// ending the process. The setting holds for the whole process, not just for sockets.
BOOL AfxSocketInit() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGPIPE, &ignore, nullptr) == 0 ? TRUE : FALSE;
}

// A null name leaves m_strAppName empty, which AfxGetAppName later takes as the sign to load the
// title. Registering the object here is what lets AfxWinMain find it.
CWinApp::CWinApp(const char* lpszAppName) {
    if (lpszAppName)
        m_strAppName = lpszAppName;
    g_app = this;
    OnCommandId(ID_APP_EXIT, &CWinApp::OnAppExit);
    OnCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](UINT id) { OnOpenRecentFile(id); });
    // The offset from the first ID is the index into m_recent. With two recent files, offsets 0
    // and 1 are enabled and offset 2 is not.
    OnUpdateRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](CCmdUI* ui) {
        ui->Enable(ui->m_nID - ID_FILE_MRU_FILE1 < m_recent.size());
    });
}

CWinApp::~CWinApp() {
    // A later application object may have taken the place, and its registration must survive this
    // one's end.
    if (g_app == this)
        g_app = nullptr;
}

// The order matters: documents are closed through their templates, so the templates are deleted
// only after the documents and the main window have gone. AfxWinMain also calls this when
// InitInstance fails, so each step copes with parts that were never created.
int CWinApp::ExitInstance() {
    CloseAllDocuments(TRUE);
    if (m_help)
        delete m_help.data();
    if (m_pMainWnd)
        m_pMainWnd->DestroyWindow();
    m_pMainWnd = nullptr;
    for (CDocTemplate* t : m_templates)
        delete t;
    m_templates.clear();
    // The filter is taken off the application object before it is destroyed.
    if (m_idle && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(m_idle.get());
    m_idle.reset();
    m_printer.reset();
    // The event loop is no longer running at this point, so objects handed to deleteLater would
    // stay undeleted unless their events are delivered here.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

// The MDI frame is tried first because in MFC's hierarchy it is also a CFrameWnd, and the second
// test would match it too. IdleFilter ignores the result, so FALSE asks for no further round.
BOOL CWinApp::OnIdle(LONG) {
    if (auto* main = dynamic_cast<CMDIFrameWnd*>(m_pMainWnd))
        main->UpdateAllCommandStates();
    else if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd))
        frame->OnUpdateControlBars();
    return FALSE;
}

void CWinApp::EnableIdleUpdates() {
    // The filter is installed once, however often this is called. Before the QApplication exists
    // there is nothing to install it on, and the call has no effect.
    if (!m_idle && QCoreApplication::instance()) {
        m_idle = std::make_unique<IdleFilter>(this);
        QCoreApplication::instance()->installEventFilter(m_idle.get());
    }
}

// Does nothing until EnableIdleUpdates has created the filter.
void CWinApp::ScheduleIdle() {
    if (m_idle)
        m_idle->schedule();
}

// ---- settings --------------------------------------------------------------------------

void CWinApp::SetRegistryKey(const char* lpszRegistryKey) {
    // This becomes the organisation name under which QSettings stores everything, so it has to be
    // set before LoadStdProfileSettings, or the recent files are read from another place. Null
    // counts as empty.
    m_strRegistryKey = lpszRegistryKey ? lpszRegistryKey : "";
}

QString CWinApp::settingsOrganization() const { return QString::fromUtf8(m_strRegistryKey.c_str()); }

QString CWinApp::settingsApplication() const { return QString::fromUtf8(AfxGetAppName()); }

// A maximum of 0 turns the list off: nothing is loaded here and AddToRecentFileList returns at
// once.
void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
    m_nMaxMRU = nMaxMRU;
    LoadRecentFiles();
}

void CWinApp::LoadRecentFiles() {
    m_recent.clear();
    QSettings settings(settingsOrganization(), settingsApplication());
    settings.beginGroup(QStringLiteral("Recent File List"));
    // Stored names count from File1 while m_recent counts from 0. Missing or empty entries are
    // skipped and the gap closes, so File1 and File3 load as indexes 0 and 1.
    for (UINT i = 1; i <= m_nMaxMRU; ++i) {
        const QString path = settings.value(QStringLiteral("File%1").arg(i)).toString();
        if (!path.isEmpty())
            m_recent.push_back(path.toStdString());
    }
}

void CWinApp::SaveRecentFiles() const {
    QSettings settings(settingsOrganization(), settingsApplication());
    // The old group goes first. If the list shrank from four files to three, a File4 left behind
    // would come back at the next load.
    settings.remove(QStringLiteral("Recent File List"));
    settings.beginGroup(QStringLiteral("Recent File List"));
    for (std::size_t i = 0; i < m_recent.size(); ++i)
        settings.setValue(QStringLiteral("File%1").arg(i + 1), QString::fromStdString(m_recent[i]));
    settings.endGroup();
    settings.sync();
}

void CWinApp::AddToRecentFileList(const char* lpszPathName) {
    if (m_nMaxMRU == 0 || !lpszPathName || !*lpszPathName)
        return;
    std::error_code ec;
    // Relative spellings are brought to one form, so that the comparison below finds duplicates:
    // started in /w, "a/../b.txt" becomes "/w/b.txt". Symbolic links are not resolved. If no
    // absolute path can be made, the name is kept as given.
    const std::filesystem::path abs = std::filesystem::absolute(lpszPathName, ec);
    const std::string path = ec ? std::string(lpszPathName) : abs.lexically_normal().string();
    // Removing the path before inserting it moves a known file to the front instead of listing it
    // twice. Only then is the list cut to its maximum, which drops the oldest entry.
    m_recent.erase(std::remove(m_recent.begin(), m_recent.end(), path), m_recent.end());
    m_recent.insert(m_recent.begin(), path);
    if (m_recent.size() > m_nMaxMRU)
        m_recent.resize(m_nMaxMRU);
    SaveRecentFiles();
}

BOOL CWinApp::OnOpenRecentFile(UINT nID) {
    // The subtraction is unsigned, so an ID below the range wraps to a huge index and is turned
    // away by the same test.
    const UINT index = nID - ID_FILE_MRU_FILE1;
    if (index >= m_recent.size())
        return FALSE;
    // This must be a copy: opening a file can change m_recent, and the erase below shifts the
    // elements while it compares them with path.
    const std::string path = m_recent[index];
    if (!OpenDocumentFile(path.c_str())) {
        // A file that can no longer be opened leaves the list.
        m_recent.erase(std::remove(m_recent.begin(), m_recent.end(), path), m_recent.end());
        SaveRecentFiles();
    }
    // The command counts as handled even when the file could not be opened.
    return TRUE;
}

// ---- templates and documents --------------------------------------------------------------

void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) {
    // The application owns the template from here on, and ExitInstance deletes it. The order of
    // adding counts too: the first template wins a tie in OpenDocumentFile and is the fallback in
    // OnFileNew.
    if (pTemplate)
        m_templates.push_back(pTemplate);
}

void CWinApp::EnableShellOpen() { m_bShellOpen = true; }

// The desktop learns the file types from the installed desktop entry and MIME
// description, so nothing is written at run time.
void CWinApp::RegisterShellFileTypes(BOOL) {}

namespace {

// The arguments that name files: options (Qt has taken its own; --new-window
// is ours) are left out, and "--" ends them.
std::vector<std::string> fileArguments(const std::vector<std::string>& args) {
    // For example, "-x a.txt -- -b.txt" gives "a.txt" and "-b.txt". A lone "-" is kept as a file
    // name because of the size test.
    std::vector<std::string> files;
    bool options = true;
    for (const std::string& arg : args) {
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && arg.size() > 1 && arg[0] == '-')
            continue;
        files.push_back(arg);
    }
    return files;
}

}  // namespace

// Reads m_args, which AfxWinMain fills before InitInstance. Only the first file is taken, and
// without one rCmdInfo keeps the command it came with.
void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    const std::vector<std::string> files = fileArguments(m_args);
    if (!files.empty()) {
        rCmdInfo.m_strFileName = files.front();
        rCmdInfo.m_nShellCommand = CCommandLineInfo::FileOpen;
    }
}

QStringList AfxCommandLineFiles(const std::vector<std::string>& args) {
    // Named from where this start was made, which the running one does not know.
    QStringList files;
    for (const std::string& arg : fileArguments(args))
        files << QFileInfo(QString::fromStdString(arg)).absoluteFilePath();
    return files;
}

void CWinApp::OnShellOpen(const QStringList& paths) {
    if (CWnd* main = m_pMainWnd; main && main->GetWidget()) {
        QWidget* w = main->GetWidget();
        // Raising a minimised window would not restore it, so that is done first. A maximised
        // window is left as it is. With an empty list of paths, bringing the window forward is all
        // that happens.
        if (w->isMinimized())
            w->showNormal();
        w->show();
        w->raise();
        w->activateWindow();
    }
    // Each file takes the way a file named on the command line takes.
    for (const QString& path : paths) {
        CCommandLineInfo info;
        info.m_nShellCommand = CCommandLineInfo::FileOpen;
        info.m_strFileName = path.toStdString();
        ProcessShellCommand(info);
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
    switch (rCmdInfo.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        // The application's own New handler, not the routed command.
        if (!DispatchOwn(ID_FILE_NEW, nullptr))
            OnFileNew();
        // Neither way of making a new document reports success here, so the presence of a main
        // window stands for it.
        return m_pMainWnd ? TRUE : FALSE;
    case CCommandLineInfo::FileOpen:
        return OpenDocumentFile(rCmdInfo.m_strFileName.c_str()) ? TRUE : FALSE;
    case CCommandLineInfo::FileNothing:
        break;
    }
    return TRUE;
}

// Asks each template in turn how well it fits the file and lets the best one open it. Returns null
// for a null or empty name, when no template fits, or when the chosen template returns null.
CDocument* CWinApp::OpenDocumentFile(const char* lpszFileName) {
    if (!lpszFileName || !*lpszFileName)
        return nullptr;
    CDocTemplate* best = nullptr;
    CDocTemplate::Confidence bestMatch = CDocTemplate::noAttempt;
    for (CDocTemplate* t : m_templates) {
        CDocument* open = nullptr;
        const CDocTemplate::Confidence match = t->MatchDocType(lpszFileName, open);
        // This ends the search at once, whatever match an earlier template gave, so a file already
        // open is not loaded a second time.
        if (match == CDocTemplate::yesAlreadyOpen && open) {
            // Already open: its first frame comes to the front.
            if (CView* v = open->GetFirstView())
                if (CFrameWnd* f = v->GetParentFrame())
                    f->ActivateFrame();
            return open;
        }
        // The strict comparison keeps the earlier template among equals, and one that answers
        // noAttempt is never chosen.
        if (match > bestMatch) {
            bestMatch = match;
            best = t;
        }
    }
    if (!best) {
        AfxMessageBox("No document type can open this file.");
        return nullptr;
    }
    return best->OpenDocumentFile(lpszFileName);
}

void CWinApp::CloseAllDocuments(BOOL bEndSession) {
    for (CDocTemplate* t : m_templates)
        t->CloseAllDocuments(bEndSession);
}

int CWinApp::GetOpenDocumentCount() const {
    int n = 0;
    for (CDocTemplate* t : m_templates)
        n += static_cast<int>(t->GetDocuments().size());
    return n;
}

// ---- standard commands ------------------------------------------------------------------------

void CWinApp::OnFileNew() {
    if (m_templates.empty()) {
        AfxMessageBox("No document type is registered.");
        return;
    }
    // Only templates with a file-new name are offered; with one, nobody is asked.
    std::vector<CDocTemplate*> offered;
    QStringList names;
    for (CDocTemplate* t : m_templates) {
        std::string name;
        if (t->GetDocString(name, CDocTemplate::fileNewName)) {
            offered.push_back(t);
            names << QString::fromUtf8(name.c_str());
        }
    }
    // When no template has a file-new name, the first one registered is used without asking.
    CDocTemplate* chosen = offered.empty() ? m_templates.front() : offered.front();
    if (offered.size() > 1) {
        bool ok = false;
        CWnd* main = m_pMainWnd;
        const QString pick = QInputDialog::getItem(main ? main->GetWidget() : nullptr, QObject::tr("New"),
                                                   QObject::tr("New"), names, 0, false, &ok);
        if (!ok)
            return;
        // The list is not editable, so pick is one of names. Both lists were filled together, so
        // its position there is its position in offered.
        chosen = offered[static_cast<std::size_t>(names.indexOf(pick))];
    }
    // A null path asks the template for a new, empty document.
    chosen->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
    std::string name;
    if (!DoPromptFileName(name, "Open", true, nullptr))
        return;
    OpenDocumentFile(name.c_str());
}

void CWinApp::OnFilePrintSetup() {
    CWnd* main = m_pMainWnd;
    // The dialog edits the shared printer object, so the page settings remain for later callers of
    // GetPrinter.
    QPageSetupDialog dialog(GetPrinter(), main ? main->GetWidget() : nullptr);
    dialog.setWindowTitle(QObject::tr("Print Setup"));
    dialog.exec();
}

void CWinApp::OnAppExit() {
    // Closing the main window sends it a close event, which it can refuse, whereas quitting the
    // event loop would give it no say.
    if (m_pMainWnd && m_pMainWnd->GetWidget())
        m_pMainWnd->GetWidget()->close();
}

// Created at the first call and kept until ExitInstance. The caller gets a pointer it must not
// delete.
QPrinter* CWinApp::GetPrinter() {
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    return m_printer.get();
}

void CWinApp::ShowHelpPage() {
    if (!m_help) {
        CWnd* main = m_pMainWnd;
        auto* browser = new QTextBrowser(main ? main->GetWidget() : nullptr);
        // A widget with a parent is normally drawn inside it. This flag makes the page a window of
        // its own while the main window still owns it.
        browser->setWindowFlag(Qt::Window);
        browser->setObjectName(QStringLiteral("helppage"));
        browser->setWindowTitle(QStringLiteral("%1 Help").arg(QString::fromUtf8(AfxGetAppName())));
        browser->setHtml(CResources::instance().helpPage());
        browser->resize(560, 620);
        m_help = browser;
    }
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

// ---- file dialogs -------------------------------------------------------------------------------

QString AfxFileDialogFolder() {
    // An empty folder means none is remembered, so setting an empty one makes the next dialog
    // start from the current directory.
    if (dialogFolder().isEmpty())
        dialogFolder() = QDir::currentPath();
    return dialogFolder();
}

void AfxSetFileDialogFolder(const QString& folder) { dialogFolder() = folder; }

void AfxRememberFileDialogFolder(const QString& chosenFile) {
    // An empty name means nothing was chosen, and the remembered folder stays.
    if (!chosenFile.isEmpty())
        dialogFolder() = QFileInfo(chosenFile).absolutePath();
}

void CWinApp::SetFileDialogHook(FileDialogHook hook) { fileDialogHook() = std::move(hook); }

// fileName carries the suggested name in and the chosen path out. It is left alone when the result
// is false.
bool CWinApp::DoPromptFileName(std::string& fileName, const char* title, bool open, CDocTemplate* pTemplate) {
    FileDialogRequest request;
    request.open = open;
    request.title = QString::fromUtf8(title ? title : "");
    request.fileName = QString::fromStdString(fileName);
    request.folder = AfxFileDialogFolder();
    // A template is listed only if it has both a filter name and an extension.
    auto addFilter = [&request](CDocTemplate* t) {
        std::string name;
        std::string ext;
        if (t->GetDocString(name, CDocTemplate::filterName) && t->GetDocString(ext, CDocTemplate::filterExt))
            request.filters << QString::fromUtf8(name.c_str());
    };
    if (pTemplate) {
        addFilter(pTemplate);
        std::string ext;
        // Qt's default suffix is given here without its dot, so ".txt" becomes "txt". A bare "."
        // is passed over.
        if (pTemplate->GetDocString(ext, CDocTemplate::filterExt) && ext.size() > 1 && ext[0] == '.')
            request.defaultSuffix = QString::fromUtf8(ext.c_str() + 1);
    } else {
        for (CDocTemplate* t : m_templates)
            addFilter(t);
    }
    // Added last, so that a template's filter stays at the front, where RunFileDialog looks for
    // its default.
    request.filters << QStringLiteral("All Files (*.*)");
    // Open and Save As offer the templates' filters as they stand.
    request.kind = open ? QStringLiteral("images") : QStringLiteral("save");
    request.keepFilters = true;
    return RunFileDialog(request, fileName);
}

void CWinApp::PrepareFileDialog(FileDialogRequest& request) {
    if (request.folder.isEmpty())
        request.folder = AfxFileDialogFolder();
}

void CWinApp::FileDialogChosen(const FileDialogRequest&, const QString&, const QString&) {}

bool CWinApp::RunFileDialog(const FileDialogRequest& asked, std::string& fileName) {
    // PrepareFileDialog may change the request, so it works on a copy and the caller's own stays
    // as it was.
    FileDialogRequest request = asked;
    PrepareFileDialog(request);
    const bool open = request.open;
    // An initial filter that is not in the list gives way to the first one, and an empty list
    // gives an empty string.
    const QString first = request.filters.contains(request.initialFilter) ? request.initialFilter
                          : request.filters.isEmpty()                     ? QString()
                                                                          : request.filters.front();
    QString chosen;
    QString filter;
    // When the caller doesn't want the filter back, the pointer goes to a local string, so the
    // code below can write through it without testing.
    if (!request.selectedFilter)
        request.selectedFilter = &filter;
    if (fileDialogHook()) {
        // A hook cancels by returning false or by leaving the path empty.
        if (!fileDialogHook()(request, chosen) || chosen.isEmpty())
            return false;
        // A hook that names no filter leaves the one selected first.
        if (request.selectedFilter->isEmpty())
            *request.selectedFilter = first;
    } else {
        CWnd* main = m_pMainWnd;
        QFileDialog dialog(main ? main->GetWidget() : nullptr, request.title);
        dialog.setNameFilters(request.filters);
        dialog.selectNameFilter(first);
        if (open) {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setDefaultSuffix(request.defaultSuffix);
            // A name typed without an extension gets the one of the filter
            // chosen, not always the first filter's.
            QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
                // Takes the first plain extension in the filter: "Images (*.png *.jpg)" gives
                // "png". "All Files (*.*)" has no match, because the second asterisk is not a
                // letter or digit, and the previous suffix stays.
                static const QRegularExpression firstPattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
                const QRegularExpressionMatch m = firstPattern.match(filter);
                if (m.hasMatch())
                    dialog.setDefaultSuffix(m.captured(1));
            });
        }
        dialog.setDirectory(request.folder);
        if (!request.fileName.isEmpty()) {
            // An absolute name overrides the folder set just above, so Save As starts beside the
            // existing file. Only the last part of the name goes into the edit field.
            const QFileInfo info(request.fileName);
            if (info.isAbsolute())
                dialog.setDirectory(info.absolutePath());
            dialog.selectFile(info.fileName());
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        chosen = dialog.selectedFiles().front();
        *request.selectedFilter = dialog.selectedNameFilter();
    }
    // Reached only after an accepted choice, so a cancelled dialog changes neither fileName nor
    // the remembered folder.
    fileName = chosen.toStdString();
    AfxRememberFileDialogFolder(chosen);
    FileDialogChosen(request, chosen, *request.selectedFilter);
    return true;
}

// ---- entry point ----------------------------------------------------------------------------------

void AfxInstallFramework() {
    AfxInstallGuiMessageBoxHandler();
    // Dialogs start where the program was started from.
    AfxSetFileDialogFolder(QDir::currentPath());
    // Qt has set every category from the environment; numbers written for
    // people and programs keep the decimal point whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
}

int AfxWinMain(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // The application object has to exist before this function runs, normally as a global, since
    // its constructor is what registers it.
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    // Must follow the QApplication, whose constructor sets the locale from the environment and
    // would undo the numeric setting made here.
    AfxInstallFramework();
    QApplication::setApplicationName(QString::fromUtf8(AfxGetAppName()));
    const QStringList args = QApplication::arguments();
    app->m_args.clear();
    // Index 0 is the program's own name.
    for (qsizetype i = 1; i < args.size(); ++i)
        app->m_args.push_back(args[i].toStdString());

    // One workbench per user and display: a second start hands its files to
    // the running one, which opens them and comes to the front.
    std::unique_ptr<SingleInstance> instance;
    if (!args.contains(QStringLiteral("--new-window"))) {
        // With an empty key the program simply starts on its own, without looking for a running
        // one.
        const QString key = SingleInstance::defaultKey();
        if (!key.isEmpty()) {
            instance = std::make_unique<SingleInstance>(key);
            // Done before InitInstance, so a start that hands its files over ends with 0 and never
            // creates a window or loads a document.
            if (instance->forward(AfxCommandLineFiles(app->m_args)))
                return 0;
        }
    }
    if (!app->InitInstance()) {
        // Clears up whatever InitInstance had set up before it failed.
        app->ExitInstance();
        return 1;
    }
    // Listening begins only now because OnShellOpen needs the main window and the templates that
    // InitInstance provides.
    if (instance)
        instance->listen([app](const QStringList& paths) { app->OnShellOpen(paths); });
    const int rc = QApplication::exec();
    // Goes before ExitInstance, since its callback opens files through the templates that
    // ExitInstance deletes.
    instance.reset();
    app->ExitInstance();
    return rc;
}
