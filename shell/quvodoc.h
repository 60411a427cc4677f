// The document: one opened file or test pattern with every image derived from
// it. Its registry maps each of its child frames to the image it shows.
#pragma once

#include "afxwin.h"
#include "vbfnarray1.h"
#include "vbfns1.h"

#include <QPointer>

#include <vector>

class CQuvoView;
class QWidget;

class CQuvoDoc : public CDocument {
    DECLARE_DYNCREATE(CQuvoDoc)
public:
    CQuvoDoc();
    ~CQuvoDoc() override;

    void Serialize(CArchive& ar) override;
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const char* lpszPathName) override;
    // Asks first where the save would throw away what the file holds.
    BOOL OnSaveDocument(const char* lpszPathName) override;

    VBfnarray docimg;  // child-frame handle -> image
    VBfns workimg;     // the last derived image, before it is registered

    // Plot windows belong to the document and close with it; they hold no
    // image, so the registry and the frame list never see them.
    void AddPlotWindow(QWidget* window);
    std::vector<QWidget*> PlotWindows() const;

private:
    CQuvoView* firstView() const;
    std::vector<QPointer<QWidget>> plots;
};
