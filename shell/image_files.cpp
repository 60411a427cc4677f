#include "image_files.h"

#include "display_dialogs.h"
#include "file_dialogs.h"

#include "busy_note.h"
#include "image_export.h"
#include "image_frames.h"
#include "image_import.h"
#include "mainfrm.h"
#include "quvodoc.h"
#include "quvoview.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>

#include <filesystem>
#include <utility>

namespace quvo {

namespace {

bool g_importing = false;

QStringList toQt(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& line : lines)
        out << QString::fromStdString(line);
    return out;
}

void showError(const std::string& text) { AfxMessageBox(text.c_str()); }

// The view's frame's image: the registry's slot for the frame.
VBfns& viewImage(CQuvoView& view) { return view.GetDocument()->docimg.getmember(getviewhwnd(&view)); }

// A name for the exported file: the window's caption made into a file name
// ("lattice16.tif:FFT" gives "lattice16.tif_FFT.png"), so that exports of
// different windows do not meet; the dialog puts it in its folder.
QString suggestedName(CQuvoView& view, std::string_view suffix) {
    QString base = QString::fromUtf8(view.viewtitle).trimmed();
    // What file names cannot hold here or on the common file systems.
    base.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        base = QStringLiteral("image");
    return base + '.' + QString::fromLatin1(suffix.data(), static_cast<qsizetype>(suffix.size()));
}

bool ask(CWinApp::FileDialogRequest& request, std::string& chosen) {
    CWinApp* app = AfxGetApp();
    return app && app->RunFileDialog(request, chosen);
}

}  // namespace

bool importRequested() { return g_importing; }

void importFromDialog() {
    CWinApp::FileDialogRequest request;
    request.open = true;
    request.kind = QStringLiteral("images");
    request.title = QStringLiteral("Import");
    request.filters = toQt(importDialogFilters());
    std::string path;
    if (!ask(request, path))
        return;
    g_importing = true;
    AfxGetApp()->OpenDocumentFile(path.c_str());
    g_importing = false;
}

bool importIntoDocument(CQuvoDoc& doc, const char* path, bool showFailure) {
    const std::string file = path ? path : "";
    FileOutcome r;
    std::shared_ptr<ImageStack> stack;
    {
        const BusyNote busy("Reading " + std::filesystem::path(file).filename().string() + "...");
        // A file of several frames is held whole, compactly; its first frame
        // is shown. What the frame readers cannot open goes to the import,
        // with its own message.
        FramesOpened frames = openFrames(file);
        if (frames && frames.reader->frames() > 1) {
            StackResult read = readStack(frames, file);
            if (!read) {
                if (showFailure)
                    showError(read.error);
                return false;
            }
            stack = std::move(read.stack);
            r.image = stack->container(0);
        } else if (frames) {
            r = frames.reader->read(0);
        } else {
            r = importImage(file);
        }
    }
    if (!r) {
        if (showFailure)
            showError(r.error);
        return false;
    }
    const int h = getdochwnd(&doc);
    doc.SetSourceDepth(r.image->getsampledepth());
    // The slot takes the imported planes over: the image is held once.
    if (doc.docimg.addmember(std::move(*r.image), h) != 0) {
        showError(std::string(path) + ": the image could not be registered for its window");
        return false;
    }
    std::string title = std::filesystem::path(path).filename().string();
    if (stack) {
        title += " [1/" + std::to_string(stack->frames()) + "]";
        doc.stack = std::move(stack);
        doc.stackFrame = 0;
        doc.stackHandle = h;
    }
    if (CQuvoView* view = dynamic_cast<CQuvoView*>(doc.GetFirstView())) {
        view->SetViewTitle(title.c_str());
        view->AttachFrameSlider();
    }
    doc.SetImportSource(path);
    doc.SetModifiedFlag(FALSE);
    return true;
}

void exportFromDialog(CQuvoView& view) {
    VBfns& image = viewImage(view);
    const SampleDepth depth = valueDepth(image, view.GetDocument()->SourceDepth());
    CWinApp::FileDialogRequest request;
    request.open = false;
    request.kind = QStringLiteral("export");
    request.title = QStringLiteral("Export");
    const std::vector<ExportChoice> choices = exportDialogFilters();
    for (const ExportChoice& c : choices)
        request.filters << QString::fromStdString(c.text);
    request.filters << QStringLiteral("All Files (*.*)");
    // A PNG holds no floats: those are proposed as TIFF. The format last
    // chosen comes first where it holds the values.
    std::string_view suffix = depth == SampleDepth::float32 ? "tif" : "png";
    const QString last = rememberedFilter(request.kind);
    for (const ExportChoice& c : choices) {
        // Appended in pieces: GCC 12 reports a false -Wrestrict for the sum in optimised builds.
        std::string extension = ".";
        extension += c.suffix;
        if (last == QString::fromStdString(c.text) &&
            (depth != SampleDepth::float32 || holdsFloatValues(extension))) {
            request.initialFilter = last;
            suffix = c.suffix;
        }
    }
    // Else the first filter of the proposed name's format.
    for (const ExportChoice& c : choices)
        if (request.initialFilter.isEmpty() && c.suffix == suffix)
            request.initialFilter = QString::fromStdString(c.text);
    request.defaultSuffix = QString::fromLatin1(suffix.data(), static_cast<qsizetype>(suffix.size()));
    request.fileName = suggestedName(view, suffix);
    QString filter;
    request.selectedFilter = &filter;
    std::string path;
    if (!ask(request, path))
        return;
    // A known extension decides the format, whatever filter is selected; a
    // float filter of a format that holds floats makes the values floats.
    // Without a known extension the filter decides and its extension is added.
    const ExportChoice* selected = nullptr;
    for (const ExportChoice& c : choices)
        if (filter == QString::fromStdString(c.text))
            selected = &c;
    if (!holdsValues(path)) {
        if (!selected) {
            showError(path + ": choose a format, or a name ending in one of the extensions of " +
                      typeList(Listed::values));
            return;
        }
        (path += '.') += selected->suffix;
    }
    const bool floats = selected && selected->floats && holdsFloatValues(path);
    const SampleDepth written = floats ? SampleDepth::float32 : depth;
    const ValuesWritten done = exportValues(image, written, path);
    if (!done.error.empty()) {
        showError(done.error);
        return;
    }
    std::string note = "Exported " + std::filesystem::path(path).filename().string() + ": " + depthWords(written) +
                       " values";
    if (done.clipped != 0)
        note += ", " + std::to_string(done.clipped) + (done.clipped == 1 ? " value" : " values") +
                " clipped to 0.." + (written == SampleDepth::bits16 ? "65535" : "255");
    if (auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd()); main && main->statusbar.statusBar())
        main->statusbar.statusBar()->showMessage(QString::fromStdString(note), 15000);
}

void exportViewFromDialog(CQuvoView& view, bool withBar) {
    CWinApp::FileDialogRequest request;
    request.open = false;
    // Where Export goes; the one filter is not the format Export remembers.
    request.kind = QStringLiteral("export");
    request.keepFilters = true;
    request.title = QStringLiteral("Export View");
    request.filters << QStringLiteral("PNG Image (*.png)");
    request.defaultSuffix = QStringLiteral("png");
    request.fileName = suggestedName(view, "png");
    std::string path;
    if (!ask(request, path))
        return;
    if (QFileInfo(QString::fromStdString(path)).suffix().toLower() != QLatin1String("png"))
        path += ".png";
    VBfns& image = viewImage(view);
    const ViewLook look = view.colorflag != 0 ? ViewLook{} : view.look;
    VBfns* shown = view.colorflag != 0 ? nullptr : view.pictureImage();
    QImage picture = windowPicture(shown ? *shown : image, view.colorflag != 0, look);
    if (withBar && !picture.isNull())
        picture = withColourBar(picture, view.colourBarContent());
    const std::string error = exportPicture(picture, image.getpixelsize(), path);
    if (!error.empty())
        showError(error);
}

}  // namespace quvo
