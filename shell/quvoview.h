// The scrolling view of a child frame: draws the image its document holds
// under the frame's handle, runs the derived-image commands, follows the
// pointer and builds the double-click zoom.
#pragma once

#include "afxwin.h"

#include <functional>
#include <vector>

class CMainFrame;
class CQuvoDoc;
class PlotWindow;
class VBfns;
struct PlotSpec;

class CQuvoView : public CScrollView {
    DECLARE_DYNCREATE(CQuvoView)
public:
    CQuvoView();
    ~CQuvoView() override;

    CQuvoDoc* GetDocument() const;
    // Copies the caption text into viewtitle (cut to fit its buffer).
    void SetViewTitle(const char* text);

    void OnInitialUpdate() override;
    void OnDraw(CDC* pDC) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnPreparePrinting(CPrintInfo* pInfo) override;
    void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) override;
    void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;

    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnLButtonDblClk(UINT nFlags, CPoint point) override;

    // Derived-image commands.
    void OnToolsFft();
    void OnToolsIft();
    void OnToolsZoom();
    void OnSpecialCohere1();
    void OnSpecialCohere2();
    void OnSpecialSmooth3x3();
    void OnSpecialColor1();

    // Filter and Analyze commands (quvoview_analysis.cpp).
    void OnFilterHann();
    void OnFilterGauss();
    void OnFilterHighpass();
    void OnFilterBandpass();
    void OnAnalyzeRadial();
    void OnAnalyzeLine();
    void OnAnalyzeHistogram();

    static constexpr int kTitleSize = 1000;

    int framehwnd = 0;
    CMainFrame* topframe = nullptr;
    int imgx = 0;
    int imgy = 0;
    char* viewtitle;
    int zoomarmed = 0;
    int zoomhwnd = 0;
    int colorflag = 0;

    // The line drawn over the image, in image coordinates, for Line Profile.
    bool hasLine = false;
    double lineX0 = 0, lineY0 = 0, lineX1 = 0, lineY1 = 0;

private:
    void OnFileNew();
    // Makes the captioned frame of a derived image; null when no frame could be made.
    CFrameWnd* OpenDerivedFrame(const char* suffix, CQuvoView*& newView, int& hold, int& hnew);
    void RunDerived(const char* suffix, VBfns (VBfns::*operation)() const, bool colour);
    void RunDerived(const char* suffix, const std::function<VBfns(const VBfns&)>& operation, bool colour);
    void RegisterAnalysisCommands();
    // A Gaussian filter: asks for its sigmas, remembers them and opens the result.
    struct SigmaFilter {
        const char* title;
        const char* explanation;
        const char* labels[2];  // one or two fields; nullptr for none
        std::vector<double>* last;
        const char* name;       // of the caption suffix
        VBfns (*operation)(const VBfns&, const std::vector<double>&);
    };
    void RunSigmaFilter(const SigmaFilter& filter);
    // Opens a plot window of the document captioned with this frame's caption and the suffix.
    PlotWindow* OpenPlot(const char* suffix, PlotSpec spec);
    // Pointer position in image coordinates.
    CPoint ToImage(CPoint point);
};
