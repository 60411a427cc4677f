// The document: one opened file or test pattern with every image derived from
// it. Its registry maps each of its child frames to the image it shows.
#pragma once

#include "image_frames.h"

#include <functional>
#include <map>
#include <memory>

#include "afxwin.h"
#include "vbfnarray1.h"
#include "vbfns1.h"

#include <QPointer>

#include <string>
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
    // Asks first where the save would throw away what the file holds, and
    // never writes over the file the image was imported from, nor over one
    // the reader refused.
    BOOL OnSaveDocument(const char* lpszPathName) override;
    // A document read through the import, or whose file the reader refused,
    // is saved under a BMP or IMG name that Save asks for, beside its source.
    bool CanSaveInPlace() const override;
    std::string ProposedSaveName() const override;
    void SetImportSource(const std::string& path);
    // The file the document came from (read or imported, or last saved as); empty for none.
    std::string SourceFile() const { return importSource.empty() ? GetPathName() : importSource; }
    // Where the document's file dialogs last went, by kind of file.
    std::map<std::string, std::string> dialogFolders;
    // How the document's file stored its samples (bytes for the test
    // pattern and the container's own readers): what Export writes a real
    // image's values at.
    quvo::SampleDepth SourceDepth() const { return sourceDepth; }
    void SetSourceDepth(quvo::SampleDepth depth) { sourceDepth = depth; }

    // A file of several frames: all of them, compactly; the one shown (from
    // 0) in the window of handle stackHandle; and the windows derived from
    // it or from each other, made again from their sources when the frame
    // changes, in the order they were made.
    std::shared_ptr<const quvo::ImageStack> stack;
    int stackFrame = 0;
    int stackHandle = 0;
    // Filter > Window: each frame times the Hann window before the mean
    // power spectrum's transforms.
    bool windowSeries = false;
    struct Derivation {
        int source;
        int result;
        std::function<VBfns(const VBfns&)> operation;
    };
    std::vector<Derivation> derivations;

    VBfnarray docimg;  // child-frame handle -> image
    VBfns workimg;     // the last derived image, before it is registered

    // Plot windows belong to the document and close with it; they hold no
    // image, so the registry and the frame list never see them.
    void AddPlotWindow(QWidget* window);
    std::vector<QWidget*> PlotWindows() const;

private:
    CQuvoView* firstView() const;
    bool isImportSource(const std::string& path) const;
    void storeFirstImage(const std::string& path, CArchive& ar);
    std::vector<QPointer<QWidget>> plots;
    // The file a save must not write over: the one read through the import,
    // or the one the reader refused (sourceRefused); absolute; else empty.
    std::string importSource;
    bool sourceRefused = false;
    quvo::SampleDepth sourceDepth = quvo::SampleDepth::bits8;
};
