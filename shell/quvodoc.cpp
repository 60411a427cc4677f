#include "quvodoc.h"

#include "image_files.h"
#include "image_import.h"
#include "quvoview.h"

#include <QWidget>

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
    // Types only the import reads come through it from the command line, a
    // drop or the recent files; .bmp, .img and .qvw keep the file readers.
    if (lpszPathName && (quvo::importRequested() || quvo::isImportOnlyType(lpszPathName)))
        return quvo::importIntoDocument(*this, lpszPathName) ? TRUE : FALSE;
    return CDocument::OnOpenDocument(lpszPathName) ? TRUE : FALSE;
}

void CQuvoDoc::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        AfxMessageBox("CQuvoDoc::Serialize ar.IsStoring");
        CFile* f = ar.GetFile();
        VBfns image;
        const int h = getdochwnd(this);
        const std::string path = f ? f->GetFilePath() : std::string();
        image = docimg.getmember(h);
        image.savefile(path.c_str(), ar);
    } else {
        CFile* f = ar.GetFile();
        VBfns image;
        const int h = getdochwnd(this);
        const std::string path = f ? f->GetFilePath() : std::string();
        image.openfile(path.c_str());
        docimg.addmember(image, h);
        if (CQuvoView* view = firstView())
            view->SetViewTitle(f ? f->GetFileName().c_str() : "");
    }
}
