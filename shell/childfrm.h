// The MDI child frame: holds one view.
#pragma once

#include "afxwin.h"

class CChildFrame : public CMDIChildWnd {
    DECLARE_DYNCREATE(CChildFrame)
public:
    CChildFrame();
    ~CChildFrame() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
};
