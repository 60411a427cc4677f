/*
 * Fills in a file dialog's request before it is shown and stores the user's choice afterwards, so
 * that the next dialog of the same kind starts from it. prepareFileDialog reads what
 * fileDialogChosen wrote: a folder per kind in the active document and in the settings, and a
 * filter per kind in the settings alone. The kind is the link between the two calls; a request
 * without one is neither looked up nor stored.
 */
#include "file_dialogs.h"

#include "quvodoc.h"

#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace quvo {

namespace {

// Without an application object the default QSettings goes by the names set on QCoreApplication.
std::unique_ptr<QSettings> dialogSettings() {
    CWinApp* app = AfxGetApp();
    return app ? std::make_unique<QSettings>(app->settingsOrganization(), app->settingsApplication())
               : std::make_unique<QSettings>();
}

// Kind "export" with "Filter" gives "File Dialogs/export/Filter".
QString key(const QString& kind, const char* what) {
    return QStringLiteral("%1/%2/%3").arg(QLatin1String(kFileDialogSettings), kind, QLatin1String(what));
}

// A folder setting that was never written arrives here as an empty string and is passed over.
bool isFolder(const QString& folder) { return !folder.isEmpty() && QFileInfo(folder).isDir(); }

// The extension of a filter's first pattern: "tif" of "TIFF Image (*.tif *.tiff)".
QString firstExtension(const QString& filter) {
    // "All Files (*.*)" has no letter or digit after its "*." and so gives an empty extension.
    static const QRegularExpression firstPattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch m = firstPattern.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Whether a filter's patterns take the file's name; "*" and "*.*" take every name.
bool takes(const QString& filter, const QString& file, bool everything) {
    static const QRegularExpression patterns(QStringLiteral("\\(([^)]*)\\)"));
    const QRegularExpressionMatch m = patterns.match(filter);
    if (!m.hasMatch())
        return false;
    const QString name = QFileInfo(file).fileName();
    for (const QString& p : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("*") || p == QLatin1String("*.*")) {
            if (everything)
                return true;
            continue;
        }
        // The expression is anchored at both ends and ignores case, so "*.tif" takes "SCAN.TIF"
        // but not "scan.tiff".
        const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(p),
                                          QRegularExpression::CaseInsensitiveOption);
        if (wildcard.match(name).hasMatch())
            return true;
    }
    return false;
}

// The filter a chosen file was written or read by: the one selected where
// it takes the name, else the first that names its extension (a typed
// extension decides the format).
QString filterOf(const QStringList& filters, const QString& selected, const QString& file) {
    if (takes(selected, file, true))
        return selected;
    // With "PNG Image (*.png)" selected and "a.tif" typed, the TIFF filter is found here.
    // Catch-all patterns do not count in this pass, or an "All Files" entry ahead of it would win.
    for (const QString& f : filters)
        if (takes(f, file, false))
            return f;
    return selected;
}

}  // namespace

CQuvoDoc* activeDocument() {
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    CWinApp* app = AfxGetApp();
    if (!main || !app)
        return nullptr;
    // Results and plot windows belong to a document without being its frames.
    if (QMdiSubWindow* sub = main->mdiArea() ? main->mdiArea()->activeSubWindow() : nullptr)
        for (CDocTemplate* t : app->GetDocTemplates())
            for (CDocument* d : t->GetDocuments())
                if (auto* doc = dynamic_cast<CQuvoDoc*>(d)) {
                    const std::vector<QWidget*> owned = doc->PlotWindows();
                    if (std::find(owned.begin(), owned.end(), sub) != owned.end())
                        return doc;
                }
    CMDIChildWnd* child = main->MDIGetActive();
    return child ? dynamic_cast<CQuvoDoc*>(child->GetActiveDocument()) : nullptr;
}

QString rememberedFilter(const QString& kind) {
    return kind.isEmpty() ? QString() : dialogSettings()->value(key(kind, "Filter")).toString();
}

void prepareFileDialog(CWinApp::FileDialogRequest& request) {
    if (request.kind.isEmpty()) {
        if (request.folder.isEmpty())
            request.folder = AfxFileDialogFolder();
        return;
    }
    QStringList candidates;
    if (const CQuvoDoc* doc = activeDocument()) {
        const auto kept = doc->dialogFolders.find(request.kind.toStdString());
        if (kept != doc->dialogFolders.end())
            candidates << QString::fromStdString(kept->second);
        if (const std::string source = doc->SourceFile(); !source.empty())
            candidates << QFileInfo(QString::fromStdString(source)).absolutePath();
    }
    // The order is the preference: the document's own folders are in the list already and win over
    // the settings, which all documents share.
    candidates << dialogSettings()->value(key(request.kind, "Folder")).toString() << request.folder
               << AfxFileDialogFolder() << QDir::currentPath();
    // A folder that has gone since is passed over.
    const auto found = std::find_if(candidates.begin(), candidates.end(), isFolder);
    request.folder = found != candidates.end() ? *found : QDir::homePath();
    if (!request.fileName.isEmpty() && QFileInfo(request.fileName).isRelative())
        request.fileName = QDir(request.folder).filePath(request.fileName);

    if (request.keepFilters || !request.initialFilter.isEmpty())
        return;
    const QString filter = rememberedFilter(request.kind);
    // The stored text must equal one of this dialog's filters. The membership test also has to
    // come before front(), which an empty list does not have.
    if (filter.isEmpty() || !request.filters.contains(filter) || filter == request.filters.front())
        return;
    request.initialFilter = filter;
    // The proposed name and a name typed without an extension take the filter's.
    const QString extension = firstExtension(filter);
    if (extension.isEmpty())
        return;
    // The name changes only where it ends in the old default suffix: with suffix "png" and a TIFF
    // filter, "scan.png" is cut to "scan." and becomes "scan.tif". This must happen before the
    // suffix itself is replaced below.
    if (!request.fileName.isEmpty() && !request.defaultSuffix.isEmpty() &&
        request.fileName.endsWith(QLatin1Char('.') + request.defaultSuffix))
        request.fileName = request.fileName.left(request.fileName.size() - request.defaultSuffix.size()) + extension;
    request.defaultSuffix = extension;
}

void fileDialogChosen(const CWinApp::FileDialogRequest& request, const QString& chosen, const QString& filter) {
    if (request.kind.isEmpty() || chosen.isEmpty())
        return;
    const QString folder = QFileInfo(chosen).absolutePath();
    if (CQuvoDoc* doc = activeDocument())
        doc->dialogFolders[request.kind.toStdString()] = folder.toStdString();
    const std::unique_ptr<QSettings> settings = dialogSettings();
    settings->setValue(key(request.kind, "Folder"), folder);
    // A text that is not among the request's filters, such as an empty one, is not stored, so the
    // filter remembered earlier stays.
    if (const QString taken = filterOf(request.filters, filter, chosen);
        !request.keepFilters && request.filters.contains(taken))
        settings->setValue(key(request.kind, "Filter"), taken);
}

}  // namespace quvo
