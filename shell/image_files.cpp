#include "image_files.h"

#include "display_dialogs.h"
#include "file_dialogs.h"

#include "busy_note.h"
#include "command_runner.h"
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
#include <memory>
#include <optional>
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
    // Read off the interface thread, which answers meanwhile; a stop leaves
    // no document.
    struct Read {
        FileOutcome image;
        std::shared_ptr<ImageStack> stack;
        bool stackRefused = false;
        std::string stackError;
    };
    auto read = std::make_shared<Read>();
    CommandRunner& runner = CommandRunner::instance();
    if (auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
        runner.setStatusBar(main->statusbar.statusBar());
    CommandRunner::Job job;
    job.name = "Import";
    job.doing = "Reading " + std::filesystem::path(file).filename().string() + "...";
    job.owner = &doc;
    job.work = [read, file](const VBfns*) -> CommandRunner::Apply {
        const workers::ProgressSpan all(0.0, 1.0);
        // A file of several frames is held whole, compactly; its first frame
        // is shown. Files of one image are the import's (openFrames reads
        // them through it), so a refusal here is the file's: a series cut
        // after its first frame is refused, not shown as that frame alone.
        FramesOpened frames = openFrames(file);
        if (frames && frames.reader->frames() > 1) {
            StackResult stack = readStack(frames, file);
            if (!stack) {
                read->stackRefused = true;
                read->stackError = stack.error;
            } else {
                read->stack = std::move(stack.stack);
                read->image.image = read->stack->container(0);
            }
        } else if (frames) {
            read->image = frames.reader->read(0);
        } else {
            read->image = FileOutcome::refused(frames.error);
        }
        return [] {};
    };
    job.outOfMemory = [file, showFailure] {
        if (showFailure)
            showError("Not enough memory to read " + file + "; nothing was opened.");
    };
    if (!runner.runAndWait(std::move(job)))
        return false;
    if (read->stackRefused) {
        if (showFailure)
            showError(read->stackError);
        return false;
    }
    FileOutcome& r = read->image;
    std::shared_ptr<ImageStack> stack = std::move(read->stack);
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
    // Written off the interface thread; the file is made only once the
    // whole image is encoded, so a stop leaves none.
    view.RunOnImage("Export", [written, path](const VBfns& source) {
        auto done = std::make_shared<FileOutcome>();
        {
            const workers::ProgressSpan all(0.0, 1.0);
            *done = exportValues(source, written, path);
        }
        return CommandRunner::Apply([done, written, path] {
            if (!*done) {
                showError(done->error);
                return;
            }
            std::string note = "Exported " + std::filesystem::path(path).filename().string() + ": " +
                               depthWords(written) + " values";
            if (done->clipped != 0)
                note += ", " + std::to_string(done->clipped) + (done->clipped == 1 ? " value" : " values") +
                        " clipped to 0.." + (written == SampleDepth::bits16 ? "65535" : "255");
            if (auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd()); main && main->statusbar.statusBar())
                main->statusbar.statusBar()->showMessage(QString::fromStdString(note), 15000);
        });
    });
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
    const bool colour = view.colorflag != 0;
    const ViewLook look = colour ? ViewLook{} : view.look;
    VBfns* shown = colour ? nullptr : view.pictureImage();
    // A spectrum's picture in another display mode is the view's own, which
    // a new mode replaces: the job draws from a copy of it. Else it draws
    // from the window's image, shared.
    std::shared_ptr<const VBfns> picture = shown && shown != &image ? std::make_shared<VBfns>(*shown) : nullptr;
    std::optional<ColourBarContent> bar;
    if (withBar)
        bar = view.colourBarContent();
    view.RunOnImage("Export View", [picture, colour, look, bar, path](const VBfns& source) {
        // Drawing reads the planes only.
        QImage drawn = windowPicture(const_cast<VBfns&>(picture ? *picture : source), colour, look);
        if (bar && !drawn.isNull())
            drawn = withColourBar(drawn, *bar);
        auto done = std::make_shared<FileOutcome>(exportPicture(drawn, source.getpixelsize(), path));
        return CommandRunner::Apply([done] {
            if (!*done)
                showError(done->error);
        });
    });
}

}  // namespace quvo
