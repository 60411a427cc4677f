// Documents and document templates.
#include "afxwin.h"

#include "file_names.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>

// Creates, opens, saves, mails and closes documents, and lets templates build the document with
// its frame and view. CMultiDocTemplate::OpenDocumentFile drives the start: it makes the document,
// then the frame, then loads or empties the contents, and only then sends the initial update. A
// document and its views point at each other, and so do a document and its template, so both links
// must be undone together. A document's life normally ends in OnCloseDocument, reached from a
// close command, from its template or from the removal of its last view, with m_bAutoDelete
// deciding whether the object is deleted.
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

namespace {

// Returns a reference to the one stored launcher, so that SetMailLauncher can assign through it.
// The static is made on first use and starts out launching a detached process.
CDocument::MailLauncher& mailLauncher() {
    static CDocument::MailLauncher launcher = [](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args);
    };
    return launcher;
}

// Gives paths one spelling, so that they can be compared as strings: in /tmp, "a/../b.txt" becomes
// "/tmp/b.txt". Symbolic links are not resolved, and path must not be null. If the absolute form
// cannot be found, the path comes back as given.
std::string absolutePath(const char* path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return ec ? std::string(path) : abs.lexically_normal().string();
}

}  // namespace

// ---- CDocument ---------------------------------------------------------------------

CDocument::CDocument() {
    OnCommandId(ID_FILE_CLOSE, &CDocument::OnFileClose);
    OnCommandId(ID_FILE_SAVE, &CDocument::OnFileSave);
    OnCommandId(ID_FILE_SAVE_AS, &CDocument::OnFileSaveAs);
}

// Views that outlive the document get a null pointer instead of a dangling one, and the template
// drops the document from its list.
CDocument::~CDocument() {
    for (CView* v : m_views)
        v->m_pDocument = nullptr;
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const char* lpszPathName) {
    std::error_code ec;
    // The error code overload does not throw; a path that cannot be examined counts as no folder
    // and goes on to the open below, which reports the failure.
    if (lpszPathName && std::filesystem::is_directory(lpszPathName, ec)) {
        AfxMessageBox((std::string("Cannot open ") + lpszPathName + ": it is a folder, not a file.").c_str());
        return FALSE;
    }
    CFile file(lpszPathName, CFile::modeRead);
    if (!file.IsOpen()) {
        AfxMessageBox(("Cannot open the file.\n" + file.ErrorText()).c_str());
        return FALSE;
    }
    // The old contents go only after the file has opened, so a failed open leaves the document as
    // it was.
    DeleteContents();
    CArchive ar(&file, CArchive::load);
    Serialize(ar);
    ar.Close();
    file.Close();
    // Cleared after Serialize, so that changes flagged while loading do not make a freshly read
    // document count as modified.
    SetModifiedFlag(FALSE);
    return TRUE;
}

// Asks the disk at the time of the call, so it belongs after the failed save. A null path is
// treated as an empty name, and a path that cannot be examined counts as not existing.
std::string CDocument::NotSavedMessage(const char* path) {
    const std::string name = path ? path : "";
    std::error_code ec;
    if (std::filesystem::exists(name, ec))
        return "The document was not saved; " + name + " was left as it was.";
    return "The document was not saved; nothing was written to " + name + ".";
}

BOOL CDocument::OnSaveDocument(const char* lpszPathName) {
    CFile file(lpszPathName, CFile::modeCreate | CFile::modeWrite);
    if (!file.IsOpen()) {
        AfxMessageBox(("The document was not saved.\n" + file.ErrorText()).c_str());
        return FALSE;
    }
    CArchive ar(&file, CArchive::store);
    Serialize(ar);
    ar.Close();
    if (!file.IsWriting()) {
        // The serializer gave the file up and has said why; one line more
        // says what became of the target.
        AfxMessageBox(NotSavedMessage(lpszPathName).c_str());
        return FALSE;
    }
    // Closing can still fail after everything was serialized, so the modified flag is cleared only
    // once Close has succeeded.
    if (!file.Close()) {
        AfxMessageBox(("The document was not saved; the file on disk was left as it was.\n" +
                       file.ErrorText()).c_str());
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::Serialize(CArchive&) {}

// Closes without asking about unsaved changes; callers that want the question call SaveModified
// first. With m_bAutoDelete set the object is gone on return, so a caller must not touch it
// afterwards.
void CDocument::OnCloseDocument() {
    // Destroying the frames must not delete the document halfway.
    const BOOL autoDelete = m_bAutoDelete;
    m_bAutoDelete = FALSE;
    // Takes the front view anew each round, because destroying one frame may remove several views.
    // The loop ends only because destroyed views leave m_views.
    while (!m_views.empty()) {
        CView* view = m_views.front();
        if (CFrameWnd* frame = dynamic_cast<CFrameWnd*>(view->GetParent()))
            frame->DestroyWindow();
        // Reached with the same view still in front when it had no frame as parent or the frame
        // left it alone. The pointers are compared before view is used again, since it may already
        // have been deleted.
        if (!m_views.empty() && m_views.front() == view)
            delete view;
    }
    m_bAutoDelete = autoDelete;
    DeleteContents();
    if (m_bAutoDelete)
        delete this;
}

// Null and a view already listed are ignored, so a view is never listed twice. The view's back
// pointer is set here, not by the caller.
void CDocument::AddView(CView* pView) {
    if (!pView || std::find(m_views.begin(), m_views.end(), pView) != m_views.end())
        return;
    m_views.push_back(pView);
    pView->m_pDocument = this;
}

// Removing the last view closes the document and, with m_bAutoDelete set, deletes it, so the
// caller must not use the document afterwards. OnCloseDocument turns the flag off while it removes
// views, which keeps this from calling it again.
void CDocument::RemoveView(CView* pView) {
    auto it = std::find(m_views.begin(), m_views.end(), pView);
    if (it == m_views.end())
        return;
    m_views.erase(it);
    pView->m_pDocument = nullptr;
    if (m_views.empty() && m_bAutoDelete)
        OnCloseDocument();
}

void CDocument::UpdateAllViews(CView* pSender, long lHint, CObject* pHint) {
    // Iterates over a copy, because an OnUpdate that adds or removes views would invalidate the
    // iterators of m_views. Views added meanwhile are not called in this round.
    const std::vector<CView*> views = m_views;
    for (CView* v : views)
        if (v != pSender)
            v->OnUpdate(pSender, lHint, pHint);
}

void CDocument::SetTitle(const char* lpszTitle) {
    m_strTitle = lpszTitle ? lpszTitle : "";
    // The main window's caption is redone only if this document is the active one; the other
    // titles do not show there.
    if (auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()); main && main->GetActiveDocument() == this)
        main->OnUpdateFrameTitle(TRUE);
}

// Stores the normalized absolute path, the form MatchDocType compares with, and takes the title
// from its last part: "/tmp/b.txt" gives "b.txt".
void CDocument::SetPathName(const char* lpszPathName, BOOL bAddToMRU) {
    m_strPathName = absolutePath(lpszPathName ? lpszPathName : "");
    SetTitle(std::filesystem::path(m_strPathName).filename().string().c_str());
    if (bAddToMRU && AfxGetApp())
        AfxGetApp()->AddToRecentFileList(m_strPathName.c_str());
}

std::string CDocument::ProposedSaveName() const {
    if (!m_strPathName.empty())
        return m_strPathName;
    // A name from the title, with the template's extension.
    std::string name = m_strTitle;
    // A title of blanks only becomes empty, since erasing up to "not found" erases everything.
    // Slashes are replaced next because they would read as folders: " Plan a/b" with extension
    // ".txt" ends as "Plan a_b.txt".
    name.erase(0, name.find_first_not_of(" \t"));
    std::replace(name.begin(), name.end(), '/', '_');
    std::string ext;
    if (m_pDocTemplate && m_pDocTemplate->GetDocString(ext, CDocTemplate::filterExt) &&
        !quvo::endsWithNoCase(name, ext))
        name += ext;
    return name;
}

// A null or empty path asks for a name, with newName carrying the suggestion in and the choice
// out; this branch needs an application object. Returns FALSE when the user cancels or the save
// fails, and path and title then stay unchanged. With bReplace FALSE they stay unchanged after a
// successful save too.
BOOL CDocument::DoSave(const char* lpszPathName, BOOL bReplace) {
    std::string newName = lpszPathName ? lpszPathName : "";
    if (newName.empty()) {
        newName = ProposedSaveName();
        if (!AfxGetApp()->DoPromptFileName(newName, "Save As", false, m_pDocTemplate))
            return FALSE;
    }
    if (!OnSaveDocument(newName.c_str()))
        return FALSE;
    if (bReplace)
        SetPathName(newName.c_str());
    return TRUE;
}

BOOL CDocument::DoFileSave() {
    if (m_strPathName.empty() || !CanSaveInPlace())
        return DoSave(nullptr);
    return DoSave(m_strPathName.c_str());
}

void CDocument::OnFileClose() {
    if (!SaveModified())
        return;
    // May delete this document, so it has to be the last statement.
    OnCloseDocument();
}

void CDocument::OnFileSave() { DoFileSave(); }

void CDocument::OnFileSaveAs() { DoSave(nullptr); }

void CDocument::SetMailLauncher(MailLauncher launcher) {
    // An empty launcher puts the default back, so a test can undo its replacement by passing
    // nullptr.
    mailLauncher() = launcher ? std::move(launcher) : [](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args);
    };
}

bool CDocument::MailServiceAvailable() {
    // Looked up once per run; a program installed later is noticed only after a restart.
    static const bool available = !QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty();
    return available;
}

void CDocument::OnFileSendMail() {
    // Each copy gets a folder of its own, so that every file the save writes
    // (an image and its side file) goes along. The mail client reads them
    // later, so they stay; copies older than a day are cleared away.
    const QString root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/send");
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo& old : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (old.lastModified() < dayAgo)
            QDir(old.filePath()).removeRecursively();
    if (!QDir().mkpath(root)) {
        AfxMessageBox(("The copy to send could not be made: cannot create " + root.toStdString()).c_str());
        return;
    }
    QTemporaryDir dir(root + QStringLiteral("/XXXXXX"));
    if (!dir.isValid()) {
        AfxMessageBox(("The copy to send could not be made in " + root.toStdString()).c_str());
        return;
    }
    // Without this the folder would vanish when dir goes out of scope, while the mail client may
    // still need the files.
    dir.setAutoRemove(false);
    std::string name = m_strTitle;
    name.erase(0, name.find_first_not_of(" \t"));
    std::replace(name.begin(), name.end(), '/', '_');
    // An empty name, "." and ".." would name the folder itself or its parent rather than a file in
    // it.
    if (name.empty() || name == "." || name == "..")
        name = "image";
    std::string ext;
    if (m_pDocTemplate && m_pDocTemplate->GetDocString(ext, CDocTemplate::filterExt) &&
        !quvo::endsWithNoCase(name, ext))
        name += ext;
    const QString path = dir.filePath(QString::fromStdString(name));
    if (!OnSaveDocument(path.toStdString().c_str())) {
        // Automatic removal is off by now, so the failed copy must be removed explicitly.
        dir.remove();
        return;
    }
    QStringList arguments{QStringLiteral("--attach"), path};
    // Attaches whatever else the save put into the folder, sorted by name. The main file is
    // already in the list and is skipped by comparing absolute paths.
    for (const QFileInfo& extra : QDir(dir.path()).entryInfoList(QDir::Files, QDir::Name))
        if (extra.absoluteFilePath() != QFileInfo(path).absoluteFilePath())
            arguments << QStringLiteral("--attach") << extra.absoluteFilePath();
    if (!mailLauncher()(QStringLiteral("xdg-email"), arguments))
        AfxMessageBox("The mail program (xdg-email) could not be started.");
}

void CDocument::OnUpdateFileSendMail(CCmdUI* pCmdUI) { pCmdUI->Enable(MailServiceAvailable()); }

// The document's own handlers come first, then the template's; without a template an unhandled
// command returns FALSE.
BOOL CDocument::OnCmdMsg(UINT nID, CCmdUI* pCmdUI) {
    if (DispatchOwn(nID, pCmdUI))
        return TRUE;
    return m_pDocTemplate ? m_pDocTemplate->OnCmdMsg(nID, pCmdUI) : FALSE;
}

// ---- templates -----------------------------------------------------------------------

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                           const CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource),
      m_pDocClass(pDocClass),
      m_pFrameClass(pFrameClass),
      m_pViewClass(pViewClass),
      m_strDocStrings(CResources::instance().string(nIDResource)) {
    // The strings are copied and the menu is looked up here, so the resources must be registered
    // before the template is made. Without a menu under this number m_nIDMenu stays 0.
    if (CResources::instance().menu(nIDResource))
        m_nIDMenu = nIDResource;
}

CDocTemplate::~CDocTemplate() { CloseAllDocuments(TRUE); }

// An empty part counts as missing: rString is then empty and the result FALSE.
BOOL CDocTemplate::GetDocString(std::string& rString, DocStringIndex index) const {
    rString = AfxExtractSubString(m_strDocStrings, index);
    return rString.empty() ? FALSE : TRUE;
}

// Looks for an open document first, then compares extensions. No file is refused: one with another
// extension still gets yesAttemptForeign. Documents without a path never match.
CDocTemplate::Confidence CDocTemplate::MatchDocType(const char* lpszPathName, CDocument*& rpDocMatch) {
    rpDocMatch = nullptr;
    const std::string path = absolutePath(lpszPathName);
    for (CDocument* doc : m_docList) {
        if (!doc->GetPathName().empty() && doc->GetPathName() == path) {
            rpDocMatch = doc;
            return yesAlreadyOpen;
        }
    }
    std::string ext;
    if (GetDocString(ext, filterExt) && !ext.empty()) {
        const std::string actual = std::filesystem::path(path).extension().string();
        // The equal length turns the suffix test into a whole comparison that ignores case, so
        // ".TXT" fits ".txt". Only the last extension counts: "x.tar.gz" is compared as ".gz".
        if (!actual.empty() && quvo::endsWithNoCase(actual, ext) && actual.size() == ext.size())
            return yesAttemptNative;
    }
    return yesAttemptForeign;
}

CDocument* CDocTemplate::CreateNewDocument() {
    CObject* obj = AfxCreateObject(m_pDocClass);
    auto* doc = dynamic_cast<CDocument*>(obj);
    // The class may be missing or not derive from CDocument; whatever was made is then deleted,
    // which does nothing for null.
    if (!doc) {
        delete obj;
        return nullptr;
    }
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) {
    // Lives on the stack, so the frame may use it only during LoadFrame.
    CCreateContext context;
    context.m_pCurrentFrame = pOther;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    context.m_pLastView = pOther ? pOther->GetActiveView() : nullptr;

    CObject* obj = AfxCreateObject(m_pFrameClass);
    auto* frame = dynamic_cast<CFrameWnd*>(obj);
    if (!frame) {
        delete obj;
        return nullptr;
    }
    // Set before LoadFrame, so that an activation during loading already finds the right menu.
    if (auto* child = dynamic_cast<CMDIChildWnd*>(frame))
        child->m_nIDMenu = m_nIDMenu;
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
        frame->DestroyWindow();
        return nullptr;
    }
    const QIcon icon = GetFrameIcon();
    if (!icon.isNull() && frame->GetWidget())
        frame->GetWidget()->setWindowIcon(icon);
    return frame;
}

QIcon CDocTemplate::GetFrameIcon() const { return CResources::instance().icon(m_nIDResource); }

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
    if (pFrame)
        pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

void CDocTemplate::AddDocument(CDocument* pDoc) {
    m_docList.push_back(pDoc);
    pDoc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* pDoc) {
    m_docList.erase(std::remove(m_docList.begin(), m_docList.end(), pDoc), m_docList.end());
}

// Closes without asking to save. Each close normally deletes the document and shrinks m_docList,
// hence the copy; the search skips documents that went away while an earlier one was closing.
void CDocTemplate::CloseAllDocuments(BOOL) {
    const std::vector<CDocument*> docs = m_docList;
    for (CDocument* doc : docs)
        if (std::find(m_docList.begin(), m_docList.end(), doc) != m_docList.end())
            doc->OnCloseDocument();
}

void CMultiDocTemplate::SetDefaultTitle(CDocument* pDocument) {
    std::string name;
    if (!GetDocString(name, docName))
        name = "Untitled";
    // Uses the next number without taking it. With the name "Image" and a count of 0 the title is
    // "Image1", and it is offered again if OnNewDocument then fails, since the count rises only
    // after success.
    pDocument->SetTitle((name + std::to_string(m_nUntitledCount + 1)).c_str());
}

CDocument* CMultiDocTemplate::OpenDocumentFile(const char* lpszPathName, BOOL bMakeVisible) {
    CDocument* doc = CreateNewDocument();
    if (!doc) {
        AfxMessageBox("The document could not be made.");
        return nullptr;
    }
    // Frame creation must not delete the document on a failure halfway.
    const BOOL autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = FALSE;
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    // Must be restored before the steps below: when they fail, they only destroy the frame, and
    // the removal of its last view then closes and deletes the document.
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        AfxMessageBox("A window for the document could not be made.");
        // No view is left to trigger the deletion here, so it is done directly; the destructor
        // also takes the document off the template's list.
        delete doc;
        return nullptr;
    }
    if (!lpszPathName) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            frame->DestroyWindow();
            return nullptr;
        }
        ++m_nUntitledCount;
    } else {
        if (!doc->OnOpenDocument(lpszPathName)) {
            frame->DestroyWindow();
            return nullptr;
        }
        // Comes after the successful open, so a file that could not be read does not enter the
        // recent-file list.
        doc->SetPathName(lpszPathName);
    }
    // Comes last, so that the views get their first update with the contents and title in place.
    InitialUpdateFrame(frame, doc, bMakeVisible);
    return doc;
}
