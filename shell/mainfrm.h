// The MDI main window: toolbar, and a status bar whose three panes show the
// pointer's position over the active image and the value there.
#pragma once

#include "afxwin.h"

#include <string>

class CMainFrame : public CMDIFrameWnd {
    DECLARE_DYNAMIC(CMainFrame)
public:
    CMainFrame();
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    // Readout fields, written by the views as the pointer moves.
    float posx = 0;
    float posy = 0;
    float posval = 0;
    int posmode = -1;  // -1 outside the image, 0 x/y, 1 u/v, else blank

    CStatusBar statusbar;
    CToolBar toolbar;

    // The exact readout of the element under the pointer (empty: blank pane),
    // written by the views with the fields above.
    std::string exact;
    CToolBar zoombar;
    CToolBar selectbar;

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    // A further toolbar beside the main one; none when it cannot be made.
    void AddToolBar(CToolBar& bar, UINT resource, UINT id, const char* name, const char* title);
    void OnFileNew();
    void OnUpdatePaneX(CCmdUI* pCmdUI);
    void OnUpdatePaneY(CCmdUI* pCmdUI);
    void OnUpdatePaneZ(CCmdUI* pCmdUI);
    void OnUpdatePaneExact(CCmdUI* pCmdUI);
    void OnUpdatePaneScale(CCmdUI* pCmdUI);
    // Window > Tile, then each image fitted into its tile.
    void OnWindowTileAndFit();
    // Image > Find Command: a filter box over every menu entry; runs the one chosen.
    void OnImageFindCommand();
    // The readout belongs to the window that is active now: the element under
    // the pointer when it is over that window's image, else blank panes.
    void OnActiveSubWindowChanged(QMdiSubWindow* sub) override;
};
