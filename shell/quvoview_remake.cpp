// Image > Copy as Command and Copy as Python: the quvo-tool command line, or
// the Python lines of the quvo module, that remake the active window from
// its source file. Each window made by a command keeps the words of the
// commands that made it; a masked inverse's mask is saved beside the source
// when it is copied.
#include "quvoview.h"

#include "image_export.h"
#include "mainfrm.h"
#include "quvodoc.h"
#include "resource.h"
#include "spectrum_edit.h"
#include "spectrum_overlay.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QGuiApplication>
#include <QStatusBar>

#include <filesystem>
#include <new>

namespace {

// True when the image is the test pattern of a new document, as made.
bool isTestPattern(const VBfns& image) {
    const VBfns pattern = makeTestPattern();
    if (image.getvbx() != pattern.getvbx() || image.getvby() != pattern.getvby())
        return false;
    const std::size_t n = static_cast<std::size_t>(image.getvbx()) * static_cast<std::size_t>(image.getvby());
    const float* a = image.realplane().data();
    const float* b = pattern.realplane().data();
    for (std::size_t i = 0; a && b && i < n; ++i)
        if (a[i] != b[i])
            return false;
    return a && b;
}

// The words that stand for a mask still to be saved.
bool pendingMask(const std::string& word) { return word == "mask:"; }

}  // namespace

void CQuvoView::RegisterRemakeCommands() {
    OnCommandId(ID_IMAGE_COPY_COMMAND, &CQuvoView::OnImageCopyCommand);
    OnCommandId(ID_IMAGE_COPY_PYTHON, &CQuvoView::OnImageCopyPython);
}

std::pair<std::string, quvo::Recipe> CQuvoView::remakeOf() const {
    if (hasRecipe)
        return {recipeSource, recipe};
    // The document's own image: its file, or the test pattern as a new
    // document makes it.
    quvo::Recipe root;
    CQuvoDoc* doc = const_cast<CQuvoView*>(this)->GetDocument();
    if (!doc) {
        root.known = false;
        return {{}, root};
    }
    if (!doc->GetPathName().empty()) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(doc->GetPathName(), error);
        return {error ? doc->GetPathName() : path.string(), root};
    }
    const VBfns* image = doc->docimg.findmember(framehwnd);
    root.known = image && isTestPattern(*image);
    return {"pattern", root};
}

void CQuvoView::NoteDerived(CQuvoView* made, std::string_view suffix, std::string word) {
    made->hasRecipe = true;
    std::pair<std::string, quvo::Recipe> remake;
    try {
        remake = remakeOf();
    } catch (const std::bad_alloc&) {
        // The pattern to compare with could not be made: the window is then
        // one that no command is known to remake, and the command goes on.
        made->recipe.known = false;
        return;
    }
    auto& [source, from] = remake;
    made->recipeSource = source;
    made->recipe = word.empty() ? quvo::derivedRecipe(from, suffix) : quvo::withWord(from, std::move(word));
}

void CQuvoView::OnImageCopyCommand() { CopyRemake(false); }
void CQuvoView::OnImageCopyPython() { CopyRemake(true); }

void CQuvoView::CopyRemake(bool python) {
    auto [source, r] = remakeOf();
    QString note;
    // A masked inverse's mask goes beside the source as NAME.mask.png.
    std::string maskPath;
    for (std::string& word : r.words) {
        if (!r.known || !pendingMask(word))
            continue;
        CQuvoView* spectrum = viewOfFrame(GetDocument(), maskSource);
        auto* area = spectrum ? qobject_cast<QAbstractScrollArea*>(spectrum->GetWidget()) : nullptr;
        SpectrumOverlay* overlay = area ? SpectrumOverlay::of(area->viewport()) : nullptr;
        if (!overlay || source == "pattern") {
            r.known = false;
            break;
        }
        const std::filesystem::path from(source);
        maskPath = (from.parent_path() / (from.stem().string() + ".mask.png")).string();
        VBfns picture(quvo::maskPicture(overlay->mask()));
        if (const quvo::FileOutcome saved = quvo::exportImage(picture, quvo::ExportKind::bytesPng, maskPath); !saved) {
            AfxMessageBox(saved.error.c_str(), MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        word = "mask:" + maskPath;
    }
    if (!r.known) {
        note = QObject::tr("No command remakes this window: it holds edits that no operation makes. Nothing was copied.");
    } else {
        const std::string text = python ? quvo::pythonText(source, r) : quvo::commandText(source, r);
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        note = python ? QObject::tr("Copied the Python lines that remake this window")
                      : QObject::tr("Copied the quvo-tool command that remakes this window");
        if (!maskPath.empty())
            note += QObject::tr("; its mask was saved as %1").arg(QString::fromStdString(maskPath));
    }
    if (topframe && topframe->statusbar.statusBar())
        topframe->statusbar.statusBar()->showMessage(note, 15000);
}
