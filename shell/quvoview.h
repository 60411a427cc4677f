// The scrolling view of a child frame: draws the image its document holds
// under the frame's handle, runs the derived-image commands, follows the
// pointer and builds the double-click zoom.
#pragma once

#include "analysis.h"
#include "lattice.h"

#include "afxwin.h"
#include "command_runner.h"
#include "display_maps.h"
#include "remake.h"
#include "view_raster.h"

#include <cstdint>
#include <string>

#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CMainFrame;
class EditHistory;
class CQuvoDoc;
struct ColourBarContent;
namespace quvo {
struct OperationInfo;
}
class PlotWindow;
class VBfns;
struct PlotContent;

class CQuvoView;
// The document's open view of a frame handle; nullptr when none.
CQuvoView* viewOfFrame(CQuvoDoc* doc, int handle);

class CQuvoView : public CScrollView {
    DECLARE_DYNCREATE(CQuvoView)
public:
    CQuvoView();
    ~CQuvoView() override;

    CQuvoDoc* GetDocument() const;
    // Copies the caption text into viewtitle (cut to fit its buffer).
    void SetViewTitle(const char* text);

    void OnInitialUpdate() override;
    void OnUpdate(CView* pSender, long lHint, CObject* pHint) override;
    void OnDraw(CDC* pDC) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnPreparePrinting(CPrintInfo* pInfo) override;
    void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) override;
    void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;

    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnLButtonDblClk(UINT nFlags, CPoint point) override;
    BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
    void OnScrolled() override;
    // The readout of the element under the pointer, again (after the picture
    // moved, or when this window became the active one); nothing when the
    // pointer is not over the view.
    void refreshReadout();

    // The element under a client position at the view's scale and scroll
    // position (rounded down: element (x, y) covers client pixels k*x ..
    // k*x + k - 1 at scale k), and the client position of an element
    // coordinate (whole numbers: the element's top-left corner; add 0.5 for
    // its centre).
    QPoint elementAt(QPointF clientPos) const { return LogicalAt(clientPos); }
    QPointF clientPosOf(QPointF element) const { return ClientPosOf(element); }

    // Zoom: the scale steps of zoom_steps.h. The anchor is a client position
    // that keeps the element under it; without one the centre stays.
    ViewScale scale() const { return {ScaleNum(), ScaleDen()}; }
    void setScale(ViewScale s);
    void setScale(ViewScale s, QPointF anchor);
    void zoomIn();
    void zoomOut();
    void zoomToActualSize();
    void zoomToFit();
    // Scrolls so that the element coordinate lies at the centre of the client area.
    void centreOn(QPointF element);

    // Derived-image commands: the operation table's, run as its entry says.
    void RunOperation(const quvo::OperationInfo& op);
    // The same, once the lattice the Bragg filter needs was found.
    void RunTableOperation(const quvo::OperationInfo& op, bool latticeFound);
    void OnToolsZoom();
    // A job of the running command, named for the status bar, reading this
    // frame's image, its result for this view.
    CommandRunner::Job NewJob(const std::string& name);
    // Runs work off the interface thread on this frame's image; what it
    // hands back is called on the interface thread, unless the command was
    // stopped or this view went meanwhile.
    void RunOnImage(const std::string& name, std::function<CommandRunner::Apply(const VBfns&)> work);
    // The same for work that reads no window's image (a stack's frames, a file).
    void RunWork(const std::string& name, std::function<CommandRunner::Apply()> work);
    // The result taken as the command that asked for it.
    CommandRunner::Apply AsCommand(UINT command, CommandRunner::Apply apply);
    void OnFileExport();
    void OnFileExportView();
    void OnFileExportViewWithBar();

    // Image menu and View > Colour Bar (quvoview_display.cpp).
    void OnImageDisplayRange();
    void OnImageProperties();
    void OnViewColourBar();
    void OnViewScaleBar();

    // Analyze commands (quvoview_analysis.cpp).
    void OnAnalyzeRadial();
    void OnAnalyzeLine();
    void OnAnalyzeHistogram();
    // Their plot windows, on the interface thread once computed.
    void ShowRadialProfile(const quvo::RadialProfile& profile, const quvo::PixelSize& spatial);
    void ShowLineProfile(const quvo::LineProfile& profile, const quvo::PixelSize& size);

    // Selection tools, region commands, spectrum masks and peaks (quvoview_region.cpp).
    void OnUpdateImageTool(CCmdUI* pCmdUI);
    void OnImageCrop();
    // Image > Selection: the selection's numbers typed in.
    void OnImageSelection();
    void OnAnalyzeMeasure();
    // A Results row of Measure: its label, the region counted and what was counted there.
    struct Measurement {
        std::string caption;
        quvo::Region region;
        quvo::RegionStats stats;
        quvo::PixelSize size;
    };
    // What Measure counts of an image: the rectangle's or ellipse's elements, or without either the whole image.
    struct MeasureArea {
        std::optional<quvo::Region> rectangle;
        std::optional<quvo::Region> ellipse;
    };
    // The selection Measure counts in (of this view, read on the interface thread).
    MeasureArea measureArea() const;
    // Counts off the interface thread.
    static Measurement Measure(const VBfns& image, const MeasureArea& area, std::string caption);
    void AddMeasurement(class ResultsWindow& results, const Measurement& m);
    void ShowMeasurements(const std::vector<Measurement>& rows);
    void OnAnalyzePeaks();
    void OnAnalyzeLattice();
    void OnAnalyzeStrain();
    void OnViewLatticeOverlay();
    void OnFilterMaskStop();
    void OnFilterMaskPass();
    void OnFilterMaskClear();
    void OnFilterMaskEdge();
    void OnFilterMaskedInverse();
    void OnFilterMaskSave();
    void OnFilterMaskLoad();
    void OnUpdateSpectrumCommand(CCmdUI* pCmdUI);
    // Stops the update of the tint and the Masked Inverse that reads this
    // window's image, and waits for it (before the image goes or changes).
    void StopMaskUpdates();
    // The selected rectangle or ellipse, in elements.
    std::optional<QRect> selectedRectangle() const;
    std::optional<QRect> selectedEllipse() const;
    // The caption this view's frame shows.
    std::string frameCaption() const;

    static constexpr int kTitleSize = 1000;

    int framehwnd = 0;
    CMainFrame* topframe = nullptr;
    int imgx = 0;
    int imgy = 0;
    char* viewtitle;
    int zoomarmed = 0;
    int zoomhwnd = 0;
    int colorflag = 0;

    // What remakes this window from its source: set when a command makes it
    // (hasRecipe), else the window shows its document's own image. A masked
    // inverse takes its mask from the spectrum window maskSource.
    bool hasRecipe = false;
    quvo::Recipe recipe;
    std::string recipeSource;
    int maskSource = 0;
    // Image > Copy as Command and Copy as Python.
    void OnImageCopyCommand();
    void OnImageCopyPython();
    // The source and recipe of this window; recipe.known is false when no
    // command remakes it.
    std::pair<std::string, quvo::Recipe> remakeOf() const;
    // Called on the window a command made from this one, with the command's caption suffix.
    void NoteDerived(CQuvoView* made, std::string_view suffix, std::string word = {});

    // The line drawn over the image, in image coordinates, for Line Profile.
    bool hasLine = false;
    double lineX0 = 0, lineY0 = 0, lineX1 = 0, lineY1 = 0;
    // Set before the first showing (a derived frame takes its source's scale);
    // otherwise the first update picks 1:1 or the largest step that fits.
    bool scaleChosen = false;
    // A spectrum is shown centred on its zero frequency at its first paint.
    bool centredOnce = false;
    int wheelAngle = 0;
    // How the picture is shown (range and colour map); plain by default.
    quvo::ViewLook look;
    bool colourBar = false;
    // How the readout writes the value: as it is, or a strain map's in per
    // cent or (rotation, in radians) in degrees.
    enum class ReadoutUnit { plain, percent, degrees };
    ReadoutUnit readoutUnit = ReadoutUnit::plain;
    // Whether the lattice's circles and cell show (View > Lattice Overlay).
    bool latticeShown = true;
    bool scaleBar = false;
    // How a spectrum window shows its complex values (View > Spectrum Display).
    quvo::SpectrumMode spectrumMode = quvo::SpectrumMode::logMagnitude;
    // The image the picture is drawn from: a spectrum in its display mode, or
    // the image the frame holds; null without one.
    const VBfns* pictureImage() const;
    // The values the readout reads: the mode's, and a spectrum's own
    // magnitudes in the log-magnitude mode, whatever range draws them.
    const VBfns* readoutImage() const;
    VBfns* pictureImage() { return const_cast<VBfns*>(std::as_const(*this).pictureImage()); }
    // What the colour bar says of the picture as it is shown now: the map,
    // the values (and unit) of the range, or without one those the byte
    // levels stand for.
    ColourBarContent colourBarContent() const;

    // Edit > Undo and Redo: this window's mask, display, selection and pixel size edits.
    EditHistory& history() { return *history_; }
    void OnEditUndo();
    void OnEditRedo();

    // Remembers which command runs while it is dispatched here, so that its
    // admission can name it and look up what it takes.
    BOOL OnCmdMsg(UINT nID, CCmdUI* pCmdUI) override;

private:
    UINT runningCommand = 0;
    std::unique_ptr<EditHistory> history_;
    void OnUpdateEditUndo(CCmdUI* ui);
    void OnUpdateEditRedo(CCmdUI* ui);
    // What Undo gives back of the display: the look and the spectrum's mode.
    struct DisplayState {
        quvo::ViewLook look;
        quvo::SpectrumMode mode = quvo::SpectrumMode::logMagnitude;
    };
    // Makes a change of the display and keeps it for Undo under its name.
    void editDisplay(const char* name, const std::function<void()>& change);
    void applyDisplay(const DisplayState& state);
    // Makes a change of the mask and keeps it for Undo; the Masked Inverse follows.
    void editMask(const char* name, const std::function<bool(class SpectrumOverlay&)>& change);
    void OnFileNew();
    void OnUpdateZoomIn(CCmdUI* pCmdUI);
    void OnUpdateZoomOut(CCmdUI* pCmdUI);
    // Draws the visible part at the view's scale; false where the registry's
    // own drawing applies (pages, frames without an image).
    bool drawVisiblePart(CDC* pDC, int h);
    std::string exactReadout(const VBfns& image, CPoint p) const;
    // Makes the captioned frame of a derived image; null when no frame could be made.
    CFrameWnd* OpenDerivedFrame(const char* suffix, CQuvoView*& newView, int& hold, int& hnew);
    // Asks for the memory of `results` width x height containers and the
    // running command's scratch; a refusal is shown in a message box naming
    // the command, and false comes back before anything was allocated.
    bool Admitted(std::uint64_t width, std::uint64_t height, unsigned results);
    void RunDerived(const char* suffix, VBfns (VBfns::*operation)() const, bool colour);
    // Computes off the interface thread; made gets the new frame's handle
    // once the result's window is open (never when none was made). An
    // operation of the source image is computed again when the window's
    // image was replaced meanwhile; one that reads none (fromSource false)
    // is not.
    void RunDerived(const char* suffix, std::function<VBfns(const VBfns&)> operation, bool colour,
                    std::function<void(int)> made = {}, bool fromSource = true);
    void RegisterAnalysisCommands();
    // A window of several frames: the frame slider, the keys that step, the
    // caption "NAME [3/12]", and Analyze > Stack.
    void RegisterStackCommands();
    void OnStackStep();
    void OnUpdateStackCommand(CCmdUI* ui);
    void OnAnalyzeMeanPower();
    void OnFilterWindowSeries();
    void OnAnalyzeMeasureAllFrames();
    void OnAnalyzeFrameProfile();
    void ShowFrameProfile(const std::vector<double>& means, bool selected);
    // Analyze > Live FFT: a spectrum window of the selected rectangle that is
    // made again whenever the rectangle moves or changes its size.
    void OnAnalyzeLiveFft();
    void FollowSelection();
    struct LiveWindow {
        int result;
        std::function<VBfns(const VBfns&)> operation;
    };
    std::vector<LiveWindow> liveWindows;
public:
    // Shows frame k (from 0) of the document's stack and makes every window
    // derived from it again for that frame.
    void ShowFrame(int k);
    // Puts the frame slider under the picture of a stack's window.
    void AttachFrameSlider();
private:
    void RegisterDisplayCommands();
    void OnUpdateDisplayLook(CCmdUI* ui);
    void OnUpdateColourBar(CCmdUI* ui);
    void OnUpdateScaleBar(CCmdUI* ui);
    void setSpectrumMode(quvo::SpectrumMode mode);
    // Puts up, moves or takes away the scale bar for the scale and the pixel size.
    void placeScaleBar();
    // Puts up, brings up to date or takes away the colour bar beside the picture.
    void placeColourBar();
    // The frame's growth when the colour bar came, given back when it goes.
    int colourBarGrowth = 0;
    // The marks of the bar for a picture without a range, kept while the
    // picture's planes stay the same (a document update or a new spectrum
    // mode drops them). Planes given back and made anew may land where the
    // old ones were, so a sample of their contents counts too.
    struct BarScaleKey {
        const VBfns* picture = nullptr;
        const float* real = nullptr;
        const unsigned char* bytes = nullptr;
        int x = 0, y = 0, freq = 0;
        std::uint64_t sample = 0;
        bool operator==(const BarScaleKey&) const = default;
    };
    mutable std::optional<std::pair<BarScaleKey, quvo::BarScale>> barScaleKept;
    // Whether the picture holds values that are not finite, kept as the marks are.
    mutable std::optional<std::pair<BarScaleKey, bool>> nonFiniteKept;
    static BarScaleKey keyOf(const VBfns& picture);
public:
    // Whether the plain picture (no range, the grey map) marks values that
    // are not finite in the look's colour: where the picture holds any.
    bool marksNonFinite(const VBfns& picture) const;
private:
    // The spectrum in a display mode other than the log magnitude, made when
    // first drawn, and the image it was made from.
    mutable std::optional<VBfns> spectrumPicture;
    mutable const VBfns* spectrumPictureOf = nullptr;
    // The image the frame shows, if any.
    const VBfns* shownImage() const;
    // Repaints after a change of the look, and the colour bar with it.
    void lookChanged();
    void RegisterRegionCommands();
    void RegisterRemakeCommands();
    // The remaking text for the clipboard (python: Python lines, else a
    // command line), said in the status bar.
    void CopyRemake(bool python);
    // Finds the lattice of the frame's image off the interface thread and
    // calls then with it on the interface thread; a box says why when there
    // is none, and then is not called.
    void WithLattice(std::function<void(const quvo::Lattice&)> then);
    // The results of Find Peaks, Lattice and Strain Maps, taken on the interface thread.
    void ShowPeaks(const std::vector<quvo::SpectrumPeak>& peaks);
    void ShowLattice(const quvo::Lattice& lattice);
    void ShowStrainMaps(quvo::StrainMaps& maps, const quvo::PixelSize& spatial);
    // A stop or pass shape from the selection onto the mask.
    void AddMaskShape(bool pass);
    // FFT of the selected rectangle; false (nothing done) without one.
    bool RunFftOfSelection();
    // After a mask edit: the overlay's tint and the Masked Inverse, if open,
    // follow, made again off the interface thread (the newest edit wins).
    void MaskChanged();
    // Lets a left-button drag draw the line that Line Profile reads.
    void AttachLineSelection();
    // A Gaussian filter: asks for its sigmas, remembers them and opens the result.
    void RunSigmaFilter(const quvo::OperationInfo& op);
    // Opens a plot window of the document captioned with this frame's caption and the suffix.
    PlotWindow* OpenPlot(const char* suffix, PlotContent content);
    // Pointer position in image coordinates.
    CPoint ToImage(CPoint point);
};
