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
    // The file dialogs start in the source's folder and remember the last folder and filter of each kind.
    void PrepareFileDialog(FileDialogRequest& request) override;
    void FileDialogChosen(const FileDialogRequest& request, const QString& chosen, const QString& filter) override;
};

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    void DoDataExchange() override {}
};

extern CQuvoApp theApp;
