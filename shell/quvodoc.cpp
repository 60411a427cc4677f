#include "quvodoc.h"

#include "busy_note.h"
#include "image_files.h"
#include "image_import.h"
#include "quvoview.h"

#include "cfile.h"
#include "inf_text.h"

#include <QImage>
#include <QImageReader>
#include <QWidget>

#include <filesystem>
#include <string>
#include <utility>

namespace {

// What saving onto path would lose of the file there, said for the user, or
// nothing. A save writes one grey plane: a colour bitmap loses its colours,
// an IMG file of several planes all planes but the first.
std::string lostBySaving(const std::string& path) {
    // Only a regular file is looked into: a FIFO would keep the reader waiting.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    if (path.ends_with(".bmp")) {
        QImageReader reader(QString::fromStdString(path), "bmp");
        const QImage image = reader.read();
        if (!image.isNull() && !image.allGray())
            return "holds a colour image; the save writes the grey image over it, and the colours are lost.";
    } else if (path.ends_with(".img")) {
        InfExtents inf;
        if (readInfFile(infSidePath(path).c_str(), inf) == InfFile::read && inf.depth > 1)
            return "holds " + std::to_string(inf.depth) +
                   " image planes; the save writes only the first, and the others are lost.";
    }
    return {};
}

// True for a name that savefile refuses before it writes a byte (too long,
// too short, neither .bmp nor .img).
bool refusedBeforeWriting(const std::string& path) {
    return path.size() > 500 || path.size() < 4 || !(path.ends_with(".bmp") || path.ends_with(".img"));
}

std::filesystem::path absoluteName(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return ec ? std::filesystem::path(path) : abs.lexically_normal();
}

}  // namespace

IMPLEMENT_DYNCREATE(CQuvoDoc, CDocument)

CQuvoDoc::CQuvoDoc() {
    OnCommandId(ID_FILE_SEND_MAIL, &CDocument::OnFileSendMail);
    OnUpdateId(ID_FILE_SEND_MAIL, &CDocument::OnUpdateFileSendMail);
}

CQuvoDoc::~CQuvoDoc() {
    for (const QPointer<QWidget>& plot : plots)
        if (plot)
            plot->close();
}

void CQuvoDoc::AddPlotWindow(QWidget* window) {
    std::erase_if(plots, [](const QPointer<QWidget>& p) { return p.isNull(); });
    plots.emplace_back(window);
}

std::vector<QWidget*> CQuvoDoc::PlotWindows() const {
    std::vector<QWidget*> open;
    for (const QPointer<QWidget>& plot : plots)
        if (plot)
            open.push_back(plot);
    return open;
}

CQuvoView* CQuvoDoc::firstView() const { return dynamic_cast<CQuvoView*>(GetFirstView()); }

BOOL CQuvoDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument())
        return FALSE;
    const int h = getdochwnd(this);
    const VBfns pattern = makeTestPattern();
    if (docimg.addmember(pattern, h) != 0)
        AfxMessageBox("CQuvoDoc on new doc docimg.addmember failed");
    if (CQuvoView* view = firstView())
        view->SetViewTitle("Empty (Test Pattern)");
    return TRUE;
}

BOOL CQuvoDoc::OnOpenDocument(const char* lpszPathName) {
    // Every way of naming a file (Open, the command line, a drop, a second
    // start, the recent files) comes here, and readerFor decides; Import...
    // sends everything through the import.
    if (lpszPathName) {
        const quvo::Reader reader = quvo::importRequested() ? quvo::Reader::import : quvo::readerFor(lpszPathName);
        if (reader == quvo::Reader::import)
            return quvo::importIntoDocument(*this, lpszPathName) ? TRUE : FALSE;
        // A bitmap that neither reads is left to the BMP reader, whose
        // messages say what is wrong with it.
        if (reader == quvo::Reader::bmpImport && quvo::importIntoDocument(*this, lpszPathName, false))
            return TRUE;
    }
    return CDocument::OnOpenDocument(lpszPathName) ? TRUE : FALSE;
}

void CQuvoDoc::SetImportSource(const std::string& path) { importSource = absoluteName(path).string(); }

bool CQuvoDoc::isImportSource(const std::string& path) const {
    if (importSource.empty() || path.empty())
        return false;
    std::error_code ec;
    if (std::filesystem::equivalent(path, importSource, ec))
        return true;
    return absoluteName(path).string() == importSource;
}

bool CQuvoDoc::CanSaveInPlace() const { return !isImportSource(GetPathName()); }

std::string CQuvoDoc::ProposedSaveName() const {
    if (CanSaveInPlace())
        return CDocument::ProposedSaveName();
    // The source's folder and name with the extension the save writes; a BMP
    // source that the BMP reader could not read is offered as IMG instead,
    // so that the proposal never names the source itself.
    std::string ext;
    if (!GetDocTemplate() || !GetDocTemplate()->GetDocString(ext, CDocTemplate::filterExt) || ext.empty())
        ext = ".bmp";
    std::filesystem::path name = std::filesystem::path(importSource).replace_extension(ext);
    if (isImportSource(name.string()))
        name.replace_extension(ext == ".img" ? ".bmp" : ".img");
    return name.string();
}

BOOL CQuvoDoc::OnSaveDocument(const char* lpszPathName) {
    const std::string path = lpszPathName ? lpszPathName : "";
    if (isImportSource(path)) {
        const std::string text =
            "The document was not saved: " + path +
            (sourceRefused ? " is the file that could not be read, and a save would write this document's empty "
                             "image over it. Choose another name with Save As."
                           : " is the file this image was imported from, and a save writes a grey BMP or "
                             "IMG image over it. Choose another name with Save As.");
        AfxMessageBox(text.c_str());
        return FALSE;
    }
    if (refusedBeforeWriting(path)) {
        // The save refuses the name and writes nothing: no file is opened for
        // it, so none sits beside the target while the messages are shown.
        CArchive ar(nullptr, CArchive::store);
        storeFirstImage(absoluteName(path).string(), ar);
        AfxMessageBox(NotSavedMessage(path.c_str()).c_str());
        return FALSE;
    }
    const std::string lost = lostBySaving(path);
    if (!lost.empty()) {
        const std::string question = "Save over " + path + "?\n\nThe file " + lost;
        if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return FALSE;  // the file stays as it was
    }
    return CDocument::OnSaveDocument(lpszPathName);
}

void CQuvoDoc::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        CFile* f = ar.GetFile();
        storeFirstImage(f ? f->GetFilePath() : std::string(), ar);
    } else {
        CFile* f = ar.GetFile();
        VBfns image;
        const int h = getdochwnd(this);
        const std::string path = f ? f->GetFilePath() : std::string();
        int refused = 0;
        {
            const BusyNote busy("Reading " + std::filesystem::path(path).filename().string() + "...");
            refused = image.openfile(path.c_str());
        }
        // The window opens all the same, with the empty image; a save must
        // never write that over the file the reader refused.
        if (refused != 0 && !path.empty()) {
            SetImportSource(path);
            sourceRefused = true;
        }
        sourceDepth = image.getsampledepth();
        docimg.addmember(std::move(image), h);  // taken over, not copied
        if (CQuvoView* view = firstView())
            view->SetViewTitle(f ? f->GetFileName().c_str() : "");
    }
}

void CQuvoDoc::storeFirstImage(const std::string& path, CArchive& ar) {
    AfxMessageBox("CQuvoDoc::Serialize ar.IsStoring");
    VBfns image;
    const int h = getdochwnd(this);
    image = docimg.getmember(h);
    image.savefile(path.c_str(), ar);
}
