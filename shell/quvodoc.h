// The document: one opened file or test pattern with every image derived from
// it. Its registry maps each of its child frames to the image it shows.
#pragma once

#include "afxwin.h"
#include "vbfnarray1.h"
#include "vbfns1.h"

class CQuvoView;

class CQuvoDoc : public CDocument {
    DECLARE_DYNCREATE(CQuvoDoc)
public:
    CQuvoDoc();
    ~CQuvoDoc() override;

    void Serialize(CArchive& ar) override;
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const char* lpszPathName) override;

    VBfnarray docimg;  // child-frame handle -> image
    VBfns workimg;     // the last derived image, before it is registered

private:
    CQuvoView* firstView() const;
};
