// The application object and the About box.
#pragma once

#include "afxwin.h"

class CQuvoApp : public CWinApp {
    DECLARE_DYNAMIC(CQuvoApp)
public:
    CQuvoApp();
    BOOL InitInstance() override;
    void OnAppAbout();
    void OnFileImport();
};

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    void DoDataExchange() override {}
};

extern CQuvoApp theApp;
