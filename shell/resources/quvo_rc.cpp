// The workbench's resources: strings, menus, accelerators, toolbar, About box
// and icons.
#include "afxres.h"
#include "file_formats.h"
#include "operations.h"
#include "resource.h"
#include "display_maps.h"

#include <QFile>

#include <algorithm>

// Declared by hand instead of through a header, so a change to the parameters where it is defined
// shows up only when linking, not when this file compiles. The icon loop near the end of
// QuvoRegisterResources is its one use here.
QIcon QuvoCommandIcon(UINT id);  // toolbar_icons.cpp

namespace {

using M = MenuEntry;

// The File menu for when no document is open, so it has no Close, Save, Export or Print. The
// recent-files entry is a single marker that holds the place of the list, with a separator on each
// side to set the list apart from its neighbours.
std::vector<MenuEntry> fileMenuShort() {
    return {M::command(ID_FILE_NEW, "&New"),
            M::command(ID_FILE_OPEN, "&Open..."),
            M::command(ID_FILE_IMPORT, "&Import..."),
            M::separator(),
            M::command(ID_FILE_PRINT_SETUP, "P&rint Setup..."),
            M::separator(),
            M::recentFiles(),
            M::separator(),
            M::command(ID_APP_EXIT, "E&xit")};
}

// An ampersand marks the letter that picks an entry from the keyboard. The fourteen named entries
// use fourteen different letters (N, O, C, S, A, I, E, W, B, P, V, R, D, X), which is why some sit
// inside a word, as in "Vie&w" and "Sen&d". Pick an unused letter for a new entry, and make a
// change to a shared entry in fileMenuShort too.
std::vector<MenuEntry> fileMenuFull() {
    return {M::command(ID_FILE_NEW, "&New"),
            M::command(ID_FILE_OPEN, "&Open..."),
            M::command(ID_FILE_CLOSE, "&Close"),
            M::command(ID_FILE_SAVE, "&Save"),
            M::command(ID_FILE_SAVE_AS, "Save &As..."),
            M::separator(),
            M::command(ID_FILE_IMPORT, "&Import..."),
            M::command(ID_FILE_EXPORT, "&Export..."),
            M::command(ID_FILE_EXPORT_VIEW, "Export Vie&w..."),
            M::command(ID_FILE_EXPORT_VIEW_BAR, "Export View with Colour &Bar..."),
            M::separator(),
            M::command(ID_FILE_PRINT, "&Print..."),
            M::command(ID_FILE_PRINT_PREVIEW, "Print Pre&view"),
            M::command(ID_FILE_PRINT_SETUP, "P&rint Setup..."),
            M::separator(),
            M::command(ID_FILE_SEND_MAIL, "Sen&d..."),
            M::separator(),
            M::recentFiles(),
            M::separator(),
            M::command(ID_APP_EXIT, "E&xit")};
}

// Builds a new View popup at each call, because both menu bars take one; an entry added here
// therefore also appears while no document is open. The spectrum modes have no named ids of their
// own: they are FIRST plus 0 to 4, ending at 33124, which is ID_VIEW_SPECTRUM_MODE_LAST. Their
// order has to match SpectrumMode and the status strings that use the same offsets in
// QuvoRegisterResources.
MenuEntry viewMenu() {
    return M::popup("&View", {M::command(ID_VIEW_TOOLBAR, "&Toolbar"), M::command(ID_VIEW_STATUS_BAR, "&Status Bar"),
                              M::separator(), M::command(ID_VIEW_ZOOM_IN, "Zoom &In"),
                              M::command(ID_VIEW_ZOOM_OUT, "Zoom &Out"),
                              M::command(ID_VIEW_ACTUAL_SIZE, "&Actual Size"),
                              M::command(ID_VIEW_FIT, "&Fit to Window"), M::separator(),
                              M::command(ID_VIEW_COLOUR_BAR, "Colour &Bar"),
                              M::command(ID_VIEW_SCALE_BAR, "S&cale Bar"),
                              M::command(ID_VIEW_LATTICE_OVERLAY, "Lattice O&verlay"),
                              M::popup("Spectrum &Display",
                                       {M::command(ID_VIEW_SPECTRUM_MODE_FIRST, "&Log Magnitude"),
                                        M::command(ID_VIEW_SPECTRUM_MODE_FIRST + 1, "&Power (dB)"),
                                        M::command(ID_VIEW_SPECTRUM_MODE_FIRST + 2, "P&hase"),
                                        M::command(ID_VIEW_SPECTRUM_MODE_FIRST + 3, "&Real"),
                                        M::command(ID_VIEW_SPECTRUM_MODE_FIRST + 4, "&Imaginary")})});
}

// Shared by both menu bars, like the View menu, so the help topics and the About box can be
// reached with or without a document.
MenuEntry helpMenu() {
    return M::popup("&Help", {M::command(ID_HELP_FINDER, "&Help Topics"), M::separator(),
                              M::command(ID_APP_ABOUT, "&About quvo...")});
}

// The operation table's entries of one menu, in their order there.
std::vector<MenuEntry> operationEntries(std::string_view popup) {
    // Collects pointers, so the table's entries have to outlive the first loop. An operation is
    // left out when its command id is 0 or it names no popup; the null test must come before the
    // comparison, which would otherwise read through a null pointer. The comparison is by content
    // and includes the ampersand, so "Filter" would not find the operations filed under "Fi&lter".
    std::vector<const quvo::OperationInfo*> ops;
    for (const quvo::OperationInfo& op : quvo::operationTable())
        if (op.commandId != 0 && op.menu.popup && popup == op.menu.popup)
            ops.push_back(&op);
    // Sorts by position within the menu. The sort is stable, so operations with equal positions
    // keep their table order: positions 2, 1, 2 come out as the second, the first, then the third.
    std::stable_sort(ops.begin(), ops.end(), [](auto* a, auto* b) { return a->menu.position < b->menu.position; });
    std::vector<MenuEntry> entries;
    // The menu text is passed on unchanged, so the table supplies its own access letters. No
    // separators are added here; callers that want groups put them in through joined().
    for (const quvo::OperationInfo* op : ops)
        entries.push_back(M::command(op->commandId, op->menuText));
    // Empty when no operation names this popup. The Tools and Special menus would then simply have
    // no entries, but the Analyze menu takes the front element and so needs at least one.
    return entries;
}

// Entries of a menu followed by more.
std::vector<MenuEntry> joined(std::vector<MenuEntry> first, const std::vector<MenuEntry>& then) {
    // The first list arrives by value, so it can be extended in place and handed back without
    // touching the caller's copy. Neither list gets a separator at the seam: one of them must
    // bring it, as displayEntries() does with its leading one.
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Gathers one icon from several PNG sizes in the embedded resources. The name "quvo" at size 16
// becomes ":/quvo/icons/quvo-16.png": the first arg() fills %1 with the name, the second fills %2
// with the size. Qt then picks the fitting size when the icon is drawn.
QIcon fileIcon(const QString& path) {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) {
        // A size that was not embedded is skipped, so an icon may come in fewer than the five
        // sizes. A new size has to be added to the list above as well as to the resources, or it
        // is never looked for.
        const QString file = QStringLiteral(":/quvo/icons/%1-%2.png").arg(path).arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    // If no size was found this is a null icon, not an error, so a misspelt name shows up only as
    // a missing picture.
    return icon;
}

// The Colour Map entries, in the order of kColourMaps.
const char* const kColourMapMenuTexts[] = {"&Grey", "&Inferno", "&Viridis", "&Magma", "&Cividis", "&Twilight",
                                           "&RdBu"};
// A map added to kColourMaps without a menu text stops the build here instead of reading past the
// end of the texts. Only the count is checked: the order of the two lists must be kept by hand, or
// an entry would name one map and select another.
static_assert(std::size(kColourMapMenuTexts) == std::size(quvo::kColourMaps));

// The display entries of the Image menu, after the selections and edits.
std::vector<MenuEntry> displayEntries() {
    // Entry i gets the id FIRST + i, so seven maps fill 33110 to 33116, exactly up to
    // ID_IMAGE_COLOUR_MAP_LAST. An eighth would get 33117, so LAST has to move with the list;
    // 33120 is already the first spectrum mode.
    std::vector<MenuEntry> maps;
    for (std::size_t i = 0; i < std::size(quvo::kColourMaps); ++i)
        maps.push_back(M::command(ID_IMAGE_COLOUR_MAP_FIRST + static_cast<UINT>(i), kColourMapMenuTexts[i]));
    // The list opens with a separator because it is appended to the table's Image operations,
    // which do not end with one.
    return {M::separator(), M::command(ID_IMAGE_DISPLAY_RANGE, "&Display Range..."),
            M::popup("Colour &Map", std::move(maps)), M::separator(), M::command(ID_IMAGE_PROPERTIES, "&Properties..."),
            M::separator(), M::command(ID_IMAGE_FIND_COMMAND, "&Find Command..."), M::separator(),
            M::command(ID_IMAGE_COPY_COMMAND, "Copy as Comma&nd"), M::command(ID_IMAGE_COPY_PYTHON, "Copy as P&ython")};
}

}  // namespace

// Everything goes into the one shared CResources object under a numeric id, so this has to run
// before anything looks a resource up. Strings, menus, keys, toolbars, dialog, icons and the help
// page are filled in turn. Operations from operationTable() are merged in at three points: their
// status texts, their menu entries and their shortcuts. Adding an operation there with a command
// id is thus enough to give it all three, provided its popup is one of those asked for below.
void QuvoRegisterResources() {
    CResources& r = CResources::instance();

    // Strings.
    r.setString(AFX_IDS_APP_TITLE, "quvo");
    // The same id is used again below for a menu, the accelerators, a toolbar and an icon. The
    // kinds are kept apart by the setter called, following the MFC habit of loading a frame's
    // resources by a single number.
    r.setString(IDR_MAINFRAME, "quvo");
    // The document strings follow the MFC layout of seven fields split by line breaks: window
    // title, document name, name for New, file filter, extension, registry id and registry name.
    // Fields are found by position, so each string must keep its six breaks even where a field is
    // empty. Here ".bmp" is the fifth field; dropping one break before it would put the registry
    // id in its place.
    r.setString(IDR_BMPTYPE, "\n bmp file\n bmp file\nBitmap Files (*.bmp)\n.bmp\nQuvobmp.Document\nQuvo bitmap Document");
    r.setString(IDR_IMGTYPE, "\nImg file\n\nImg Files (*.img)\n.img\nQuvoimg.Document\nQuvo Img Document");
    r.setString(IDR_QUVOTYPE, "\nQuvo\n\nQuvo Files (*.qvw)\n.qvw\nQuvo.Document\nQuvo Document");
    r.setString(IDP_SOCKETS_INIT_FAILED, "Windows sockets initialization failed.");
    // In MFC a status pane is sized from its indicator string, so the run of blanks is padding
    // that reserves room for the number and is not stray space. Z has more of it than X and Y.
    r.setString(ID_INDICATOR_X, "\"X=              \"");
    r.setString(ID_INDICATOR_Y, "\"Y=              \"");
    r.setString(ID_INDICATOR_Z, "\"Z=                   \"");
    // A sample of a long readout rather than a message: five digits for each coordinate and a
    // signed value with six decimals and an exponent. Widen it if the format of the readout grows.
    r.setString(ID_INDICATOR_EXACT, "x 00000  y 00000  value -0.000000e+00");
    // Also a sample text; 3.125% is a scale of 1/32.
    r.setString(ID_INDICATOR_SCALE, "3.125%");
    // A command's string has two parts in the MFC manner: the status-bar sentence before the line
    // break and the short tooltip after it. For this command they are "Show the image larger" and
    // "Zoom In".
    r.setString(ID_VIEW_ZOOM_IN, "Show the image larger\nZoom In");
    r.setString(ID_VIEW_ZOOM_OUT, "Show the image smaller\nZoom Out");
    r.setString(ID_VIEW_ACTUAL_SIZE, "Show one screen pixel per image element\nActual Size");
    r.setString(ID_VIEW_FIT, "Show the whole image in its window\nFit to Window");
    // The table's status tip is stored as it is, so an operation that wants a tooltip has to carry
    // the line break in its own text. Operations without a command id have nothing to file the
    // text under and are skipped.
    for (const quvo::OperationInfo& op : quvo::operationTable())
        if (op.commandId != 0)
            r.setString(op.commandId, op.statusTip);
    // The types from the table the dialogs use.
    r.setString(ID_FILE_IMPORT, "Open a " + quvo::formatNames(quvo::Listed::imported) + " image as a new document");
    // Export writes the image's values, while the two view exports below write the coloured
    // picture. The strings of these file commands have no line break and so no tooltip part.
    r.setString(ID_FILE_EXPORT,
                "Write the image's values as " + quvo::formatNames(quvo::Listed::values) + ", at the depth of its source");
    r.setString(ID_FILE_EXPORT_VIEW, "Write the picture as shown, colours included, as PNG");
    r.setString(ID_FILE_EXPORT_VIEW_BAR, "Write the picture as shown with its colour bar beside it, as PNG");
    r.setString(ID_IMAGE_DISPLAY_RANGE, "Choose the values the picture spans from its first colour to its last; "
                                        "the values stay as they are\nDisplay Range");
    r.setString(ID_IMAGE_PROPERTIES, "Show and set the physical size of a pixel\nProperties");
    r.setString(ID_VIEW_COLOUR_BAR, "Show or hide the bar of the colours and the values they stand for\nColour Bar");
    // Uses the same FIRST + i numbering as displayEntries(), so the menu entry and its text meet
    // on one id. The title is used twice, within the status sentence and alone after the line
    // break as the tooltip.
    for (std::size_t i = 0; i < std::size(quvo::kColourMaps); ++i)
        r.setString(ID_IMAGE_COLOUR_MAP_FIRST + static_cast<UINT>(i),
                    std::string("Show the picture in the ") + quvo::colourMapTitle(quvo::kColourMaps[i]) +
                        " colours\n" + quvo::colourMapTitle(quvo::kColourMaps[i]));
    r.setString(ID_VIEW_SCALE_BAR, "Show or hide a bar of a round length in the pixel size's unit\nScale Bar");
    r.setString(ID_VIEW_SPECTRUM_MODE_FIRST, "Show the spectrum as the logarithm of its magnitude\nLog Magnitude");
    // The offsets repeat those in viewMenu(). As a measure of the decibel scale, a magnitude of
    // 100 has a power of 10000 and so reads 10 * 4 = 40 dB.
    r.setString(ID_VIEW_SPECTRUM_MODE_FIRST + 1, "Show the spectrum's power in decibels, 10 log10 |F|^2\nPower (dB)");
    // Phase wraps round, so values just below pi and just above -pi are neighbours. A cyclic map
    // gives both ends the same colour, where another map would draw a false edge between them.
    r.setString(ID_VIEW_SPECTRUM_MODE_FIRST + 2, "Show the spectrum's phase in radians, in the cyclic Twilight colours\nPhase");
    r.setString(ID_VIEW_SPECTRUM_MODE_FIRST + 3, "Show the real part of the spectrum\nReal");
    r.setString(ID_VIEW_SPECTRUM_MODE_FIRST + 4, "Show the imaginary part of the spectrum\nImaginary");
    r.setString(ID_ANALYZE_RADIAL, "Plot the power of the image's spectrum against spatial frequency, averaged "
                                   "round the centre\nRadial Profile");
    r.setString(ID_ANALYZE_LINE, "Plot the values along the line drawn over the image (drag with the left "
                                 "button to draw it)\nLine Profile");
    r.setString(ID_IMAGE_TOOL_LINE, "Drag to draw a line (for Line Profile)\nLine");
    r.setString(ID_IMAGE_TOOL_RECTANGLE, "Drag to select a rectangle (for Crop, FFT of a region, Measure and masks)"
                                         "\nRectangle");
    r.setString(ID_IMAGE_TOOL_ELLIPSE, "Drag to select an ellipse (for Measure and masks)\nEllipse");
    r.setString(ID_ANALYZE_MEASURE, "Add the statistics of the selection (or of the whole image) to the Results "
                                    "window\nMeasure");
    r.setString(ID_ANALYZE_PEAKS, "List the strongest peaks of the power spectrum in the Results window and mark "
                                  "them on the spectrum\nFind Peaks");
    // The spectrum of a real image has conjugate values at opposite points about zero frequency.
    // Treating a region together with its mirror keeps that symmetry, so that the inverse
    // transform is real again.
    r.setString(ID_FILTER_MASK_STOP, "Remove the selected region of the spectrum and its mirror about zero "
                                     "frequency\nMask Stop");
    r.setString(ID_FILTER_MASK_PASS, "Keep only the selected regions of the spectrum and their mirrors about zero "
                                     "frequency\nMask Pass");
    r.setString(ID_FILTER_MASK_CLEAR, "Take every shape off the spectrum's mask\nClear Mask");
    r.setString(ID_FILTER_MASKED_INVERSE, "Open the image the masked spectrum gives back; it follows every change of "
                                          "the mask\nMasked Inverse");
    r.setString(ID_FILTER_MASK_EDGE, "Soften the mask's edges with a cosine over a width in pixels\nMask Edge");
    r.setString(ID_FILTER_MASK_SAVE, "Write the spectrum's mask as a grey PNG\nSave Mask");
    r.setString(ID_FILTER_MASK_LOAD, "Read a spectrum mask from a grey PNG of the spectrum's size\nLoad Mask");
    r.setString(ID_EDIT_UNDO, "Take back the window's last edit of its mask, display, selection or pixel size\nUndo");
    r.setString(ID_EDIT_REDO, "Make the edit taken back again\nRedo");
    r.setString(ID_IMAGE_SELECTION, "Type the selection's place and size (or a line's ends), in pixels or in the "
                                    "pixel size's unit\nSelection");
    r.setString(ID_IMAGE_COPY_COMMAND,
                "Put on the clipboard the quvo-tool command line that remakes this window from its source file\n"
                "Copy as Command");
    r.setString(ID_IMAGE_COPY_PYTHON,
                "Put on the clipboard the Python lines (the quvo module) that remake this window from its source file\n"
                "Copy as Python");
    r.setString(ID_IMAGE_FIND_COMMAND, "Find any menu command by typing part of its name, and run it\nFind Command");
    r.setString(ID_ANALYZE_LATTICE, "Find the lattice the spectrum shows: its vectors a, b and their angle in the "
                                    "Results window, circles on the spectrum and the cell on the image\nLattice");
    r.setString(ID_ANALYZE_STRAIN, "Open maps of the strain and rotation of the lattice by geometric phase; the "
                                   "selected rectangle, if any, is the unstrained reference\nStrain Maps");
    r.setString(ID_VIEW_LATTICE_OVERLAY, "Show or hide the lattice's circles and cell\nLattice Overlay");
    r.setString(ID_ANALYZE_STACK_MEAN_POWER,
                "Open a spectrum window of the mean power |F|^2 over all frames (of the selected rectangle)\nMean Power Spectrum");
    r.setString(ID_ANALYZE_LIVE_FFT, "Open a spectrum of the selected rectangle that follows it as it is moved or "
                                     "resized, and the frame as it changes\nLive FFT");
    r.setString(ID_ANALYZE_STACK_PROFILE,
                "Plot the mean of the selection (or of the whole frame) against the frame number\nFrame Profile");
    r.setString(ID_FILTER_WINDOW_SERIES, "Multiply each frame by the Hann window before the transforms of "
                                         "Analyze > Stack > Mean Power Spectrum\nWindow");
    r.setString(ID_ANALYZE_STACK_MEASURE_ALL, "Add one Results row per frame\nMeasure All Frames");
    // The key in brackets is plain text and is not taken from the accelerators. Comma, full stop,
    // Home and End are bound to these four commands further down; change both places together.
    r.setString(ID_STACK_PREVIOUS, "Show the frame before this one\nPrevious Frame (,)");
    r.setString(ID_STACK_NEXT, "Show the frame after this one\nNext Frame (.)");
    r.setString(ID_STACK_FIRST, "Show the first frame\nFirst Frame (Home)");
    r.setString(ID_STACK_LAST, "Show the last frame\nLast Frame (End)");
    r.setString(ID_ANALYZE_HISTOGRAM, "Plot how many pixels have each grey value, with the image's statistics\nHistogram");

    // Menus: 128 while no document is open, 130 for documents.
    {
        // The short bar holds only File, View and Help. Each bar is built in its own block and
        // moved into the table, so nothing is shared between the two.
        std::vector<MenuEntry> bar;
        bar.push_back(M::popup("&File", fileMenuShort()));
        bar.push_back(viewMenu());
        bar.push_back(helpMenu());
        r.setMenu(IDR_MAINFRAME, std::move(bar));
    }
    {
        // The ten popups also need different access letters. File takes F, which is why the filter
        // menu is spelt "Fi&lter" and uses L.
        std::vector<MenuEntry> bar;
        bar.push_back(M::popup("&File", fileMenuFull()));
        bar.push_back(M::popup("&Edit", {M::command(ID_EDIT_UNDO, "&Undo"), M::command(ID_EDIT_REDO, "&Redo"),
                                         M::separator(),
                                         M::command(ID_EDIT_CUT, "Cu&t"), M::command(ID_EDIT_COPY, "&Copy"),
                                         M::command(ID_EDIT_PASTE, "&Paste")}));
        bar.push_back(viewMenu());
        bar.push_back(M::popup("&Window", {M::command(ID_WINDOW_NEW, "&New Window"),
                                           M::command(ID_WINDOW_CASCADE, "&Cascade"),
                                           M::command(ID_WINDOW_TILE_HORZ, "&Tile"),
                                           M::command(ID_WINDOW_ARRANGE, "&Arrange Icons")}));
        // The popup name is given twice, once as the title shown and once as the key looked up in
        // the table. If only one of them is changed, the menu loses its operations without any
        // error.
        bar.push_back(M::popup("&Tools", operationEntries("&Tools")));
        bar.push_back(helpMenu());
        bar.push_back(M::popup("&Special", operationEntries("&Special")));
        // Table operations come first, then the commands fixed here. Those fixed ones already use
        // the letters W, S, A, C, E, M, V and O, which an operation added to this menu should
        // avoid.
        bar.push_back(M::popup("Fi&lter", joined(operationEntries("Fi&lter"),
                                          {M::separator(), M::command(ID_FILTER_WINDOW_SERIES, "&Window"),
                                           M::separator(),
                                           M::command(ID_FILTER_MASK_STOP, "Mask &Stop"),
                                           M::command(ID_FILTER_MASK_PASS, "Mask P&ass"),
                                           M::command(ID_FILTER_MASK_CLEAR, "&Clear Mask"),
                                           M::command(ID_FILTER_MASK_EDGE, "Mask &Edge..."),
                                           M::command(ID_FILTER_MASKED_INVERSE, "&Masked Inverse"), M::separator(),
                                           M::command(ID_FILTER_MASK_SAVE, "Sa&ve Mask..."),
                                           M::command(ID_FILTER_MASK_LOAD, "L&oad Mask...")})));
        // Unlike the other menus, this one places a single table operation in the middle: the one
        // with the lowest position under "&Analyze", between Strain Maps and Live FFT. The table
        // must hold at least one such operation with a command id, and a second one would not
        // appear here.
        bar.push_back(M::popup("&Analyze", {M::command(ID_ANALYZE_RADIAL, "&Radial Profile"),
                                            M::command(ID_ANALYZE_LINE, "&Line Profile"),
                                            M::command(ID_ANALYZE_HISTOGRAM, "&Histogram"), M::separator(),
                                            M::command(ID_ANALYZE_MEASURE, "&Measure"),
                                            M::command(ID_ANALYZE_PEAKS, "Find &Peaks"), M::separator(),
                                            M::command(ID_ANALYZE_LATTICE, "La&ttice"),
                                            M::command(ID_ANALYZE_STRAIN, "&Strain Maps"),
                                            operationEntries("&Analyze").front(),
                                            M::command(ID_ANALYZE_LIVE_FFT, "Li&ve FFT"), M::separator(),
                                            M::popup("Stac&k", {M::command(ID_ANALYZE_STACK_MEAN_POWER,
                                                                           "Mean &Power Spectrum"),
                                                                M::command(ID_ANALYZE_STACK_PROFILE,
                                                                           "Frame Pr&ofile"),
                                                                M::command(ID_ANALYZE_STACK_MEASURE_ALL,
                                                                           "Measure &All Frames"),
                                                                M::separator(),
                                                                M::command(ID_STACK_PREVIOUS, "P&revious Frame"),
                                                                M::command(ID_STACK_NEXT, "&Next Frame"),
                                                                M::command(ID_STACK_FIRST, "&First Frame"),
                                                                M::command(ID_STACK_LAST, "&Last Frame")})}));
        // The menus the workbench adds come after the system's own.
        bar.push_back(M::popup("&Image", joined({M::command(ID_IMAGE_TOOL_LINE, "&Line"),
                                                 M::command(ID_IMAGE_TOOL_RECTANGLE, "&Rectangle"),
                                                 M::command(ID_IMAGE_TOOL_ELLIPSE, "&Ellipse"),
                                                 M::command(ID_IMAGE_SELECTION, "&Selection..."), M::separator()},
                                                joined(operationEntries("&Image"), displayEntries()))));
        // The Image menu just added is joined from three parts in order: the selection tools, the
        // table's operations and the display entries. The finished bar is stored under IDR_BMPTYPE
        // only; the other two document types get strings in this function but no menu.
        r.setMenu(IDR_BMPTYPE, std::move(bar));
    }

    // Accelerators.
    r.setAccelerators(IDR_MAINFRAME, {
                                         {QKeySequence(Qt::CTRL | Qt::Key_N), ID_FILE_NEW},
                                         {QKeySequence(Qt::CTRL | Qt::Key_O), ID_FILE_OPEN},
                                         {QKeySequence(Qt::CTRL | Qt::Key_I), ID_FILE_IMPORT},
                                         {QKeySequence(Qt::CTRL | Qt::Key_S), ID_FILE_SAVE},
                                         {QKeySequence(Qt::CTRL | Qt::Key_P), ID_FILE_PRINT},
                                         {QKeySequence(Qt::CTRL | Qt::Key_Z), ID_EDIT_UNDO},
                                         {QKeySequence(Qt::CTRL | Qt::Key_X), ID_EDIT_CUT},
                                         {QKeySequence(Qt::CTRL | Qt::Key_C), ID_EDIT_COPY},
                                         {QKeySequence(Qt::CTRL | Qt::Key_V), ID_EDIT_PASTE},
                                         {QKeySequence(Qt::ALT | Qt::Key_Backspace), ID_EDIT_UNDO},
                                         {QKeySequence(Qt::SHIFT | Qt::Key_Delete), ID_EDIT_CUT},
                                         {QKeySequence(Qt::CTRL | Qt::Key_Insert), ID_EDIT_COPY},
                                         {QKeySequence(Qt::SHIFT | Qt::Key_Insert), ID_EDIT_PASTE},
                                         {QKeySequence(Qt::Key_F6), ID_NEXT_PANE},
                                         {QKeySequence(Qt::SHIFT | Qt::Key_F6), ID_PREV_PANE},
                                         {QKeySequence(Qt::SHIFT | Qt::Key_F1), ID_CONTEXT_HELP},
                                         {QKeySequence(Qt::Key_F1), ID_HELP},
                                         {QKeySequence(Qt::CTRL | Qt::Key_Plus), ID_VIEW_ZOOM_IN},
                                         {QKeySequence(Qt::CTRL | Qt::Key_Equal), ID_VIEW_ZOOM_IN},
                                         {QKeySequence(Qt::CTRL | Qt::Key_Minus), ID_VIEW_ZOOM_OUT},
                                         {QKeySequence(Qt::CTRL | Qt::Key_0), ID_VIEW_ACTUAL_SIZE},
                                         {QKeySequence(Qt::Key_F), ID_VIEW_FIT},
                                         {QKeySequence(Qt::Key_L), ID_IMAGE_TOOL_LINE},
                                         {QKeySequence(Qt::Key_R), ID_IMAGE_TOOL_RECTANGLE},
                                         {QKeySequence(Qt::Key_E), ID_IMAGE_TOOL_ELLIPSE},
                                         {QKeySequence(Qt::CTRL | Qt::Key_M), ID_ANALYZE_MEASURE},
                                         {QKeySequence(Qt::Key_Delete), ID_FILTER_MASK_STOP},
                                         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), ID_ANALYZE_PEAKS},
                                         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), ID_IMAGE_DISPLAY_RANGE},
                                         {QKeySequence(Qt::CTRL | Qt::Key_W), ID_FILE_CLOSE},
                                         {QKeySequence(Qt::CTRL | Qt::Key_L), ID_IMAGE_FIND_COMMAND},
                                         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), ID_EDIT_REDO},
                                         {QKeySequence(Qt::CTRL | Qt::Key_Y), ID_EDIT_REDO},
                                         {QKeySequence(Qt::Key_Comma), ID_STACK_PREVIOUS},
                                         {QKeySequence(Qt::Key_Period), ID_STACK_NEXT},
                                         {QKeySequence(Qt::Key_Home), ID_STACK_FIRST},
                                         {QKeySequence(Qt::Key_End), ID_STACK_LAST},
                                     });

    // The operations' keys, beside the others.
    {
        // Starts from a copy of the keys registered just above, because the whole list is then set
        // again under the same id. It must therefore come after that call, whose result it
        // dereferences without a test.
        std::vector<Accelerator> keys = *r.accelerators(IDR_MAINFRAME);
        // An operation needs both a command id and a shortcut to get a key. The shortcut is read
        // as portable text such as "Ctrl+T", which Qt parses the same way whatever the platform or
        // language. Nothing checks for a key already in the list, so a new shortcut must avoid
        // those above, including the bare letters F, L, R and E.
        for (const quvo::OperationInfo& op : quvo::operationTable())
            if (op.commandId != 0 && op.shortcut)
                keys.push_back({QKeySequence(QString::fromLatin1(op.shortcut), QKeySequence::PortableText),
                                op.commandId});
        r.setAccelerators(IDR_MAINFRAME, std::move(keys));
    }

    // Toolbar.
    r.setToolbar(IDR_MAINFRAME, {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_SEPARATOR, ID_EDIT_CUT, ID_EDIT_COPY,
                                 ID_EDIT_PASTE, ID_SEPARATOR, ID_FILE_PRINT, ID_SEPARATOR, ID_APP_ABOUT,
                                 ID_CONTEXT_HELP, ID_TOOLS_FFT, ID_TOOLS_IFT, ID_TOOLS_ZOOM});
    // Actual Size is left off this toolbar and is reached from the View menu or with Ctrl+0.
    r.setToolbar(IDR_ZOOMBAR, {ID_VIEW_ZOOM_IN, ID_VIEW_ZOOM_OUT, ID_VIEW_FIT});
    r.setToolbar(IDR_SELECTBAR, {ID_IMAGE_TOOL_LINE, ID_IMAGE_TOOL_RECTANGLE, ID_IMAGE_TOOL_ELLIPSE});
    // Covers every button of the three toolbars and also Actual Size, which has no button. A
    // command added to a toolbar has to be added here too, or it gets no icon from this loop. The
    // id is captured by value because the loop variable is gone by the time a stored function is
    // called.
    for (UINT id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_FILE_PRINT,
                    ID_APP_ABOUT, ID_CONTEXT_HELP, ID_TOOLS_FFT, ID_TOOLS_IFT, ID_TOOLS_ZOOM, ID_VIEW_ZOOM_IN,
                    ID_VIEW_ZOOM_OUT, ID_VIEW_ACTUAL_SIZE, ID_VIEW_FIT, ID_IMAGE_TOOL_LINE, ID_IMAGE_TOOL_RECTANGLE,
                    ID_IMAGE_TOOL_ELLIPSE})
        r.setCommandIcon(id, [id] { return QuvoCommandIcon(id); });

    // About box.
    r.setDialog(IDD_ABOUTBOX, {"About quvo",
                               {{DialogItem::Kind::Icon, IDR_MAINFRAME, ""},
                                {DialogItem::Kind::Text, 0, "quvo Version 1.0"},
                                {DialogItem::Kind::Text, 0, "A workbench for grey-level images and their spectra"},
                                {DialogItem::Kind::Button, IDOK, "OK"}}});

    // Icons: the application's and the document's.
    r.setIcon(IDR_MAINFRAME, [] { return fileIcon(QStringLiteral("quvo")); });
    // Looks for files such as ":/quvo/icons/quvo-document-32.png". The function is handed over
    // instead of a finished icon, so the files are read when it is called.
    r.setIcon(IDR_QUVOTYPE, [] { return fileIcon(QStringLiteral("quvo-document")); });

    // Makes the help text anew at each call. If the embedded page cannot be opened the result is
    // an empty string, so the caller has to cope with having no text. The page is read as UTF-8
    // and every occurrence of the two @ markers is replaced; they must match the page letter for
    // letter, since a marker that is not found causes no error and a misspelt one would stay
    // visible to the reader.
    r.setHelpPage([] {
        QFile page(QStringLiteral(":/quvo/help.html"));
        if (!page.open(QIODevice::ReadOnly))
            return QString();
        // The lists of types come from the table the dialogs use.
        return QString::fromUtf8(page.readAll())
            .replace(QStringLiteral("@IMPORT_TYPES@"), QString::fromStdString(quvo::typeList(quvo::Listed::imported)))
            .replace(QStringLiteral("@VALUE_TYPES@"), QString::fromStdString(quvo::typeList(quvo::Listed::values)));
    });
}
