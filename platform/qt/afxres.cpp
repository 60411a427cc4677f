/*
 * Holds the framework's resource tables and the registry that makes objects from their run-time
 * class. Texts, menus, accelerators, toolbars, dialogs and icons are looked up by numeric id in
 * the single CResources instance, whose constructor loads the standard command texts. Unknown ids
 * are not errors: lookups give an empty string, a null pointer or an empty icon, which callers
 * must expect.
 */
#include "afxres.h"

#include <unordered_map>

// Status-bar prompts and tool tips of the framework's commands ("prompt\ntip").
CResources::CResources() {
    const std::pair<UINT, const char*> standard[] = {
        {AFX_IDS_IDLEMESSAGE, "Ready"},
        {ID_FILE_NEW, "Create a new document\nNew"},
        {ID_FILE_OPEN, "Open an existing document\nOpen"},
        {ID_FILE_CLOSE, "Close the active document\nClose"},
        {ID_FILE_SAVE, "Save the active document\nSave"},
        {ID_FILE_SAVE_AS, "Save the active document under a new name\nSave As"},
        {ID_FILE_PRINT_SETUP, "Choose the printer and the page\nPrint Setup"},
        {ID_FILE_PRINT, "Print the active image\nPrint"},
        {ID_FILE_PRINT_DIRECT, "Print the active image without asking\nPrint"},
        {ID_FILE_PRINT_PREVIEW, "Show the printed page\nPrint Preview"},
        {ID_FILE_SEND_MAIL, "Send the document's image by mail\nSend"},
        {ID_FILE_MRU_FILE1, "Open this document"},
        {ID_FILE_MRU_FILE1 + 1, "Open this document"},
        {ID_FILE_MRU_FILE1 + 2, "Open this document"},
        {ID_FILE_MRU_FILE1 + 3, "Open this document"},
        {ID_EDIT_UNDO, "Undo the last action\nUndo"},
        {ID_EDIT_CUT, "Cut the selection to the clipboard\nCut"},
        {ID_EDIT_COPY, "Copy the selection to the clipboard\nCopy"},
        {ID_EDIT_PASTE, "Insert the clipboard's contents\nPaste"},
        {ID_WINDOW_NEW, "Open another window on the active document\nNew Window"},
        {ID_WINDOW_CASCADE, "Arrange the windows so that they overlap\nCascade"},
        {ID_WINDOW_TILE_HORZ, "Arrange the windows side by side\nTile"},
        {ID_WINDOW_ARRANGE, "Line up the minimised windows at the bottom\nArrange Icons"},
        {ID_APP_ABOUT, "Show the program's name and version\nAbout"},
        {ID_APP_EXIT, "Quit the program\nExit"},
        {ID_HELP_FINDER, "List the commands and readouts\nHelp Topics"},
        {ID_HELP, "Show help\nHelp"},
        {ID_CONTEXT_HELP, "Show help on the commands and readouts\nHelp"},
        {ID_DEFAULT_HELP, "Show help\nHelp"},
        {ID_NEXT_PANE, "Go to the next pane\nNext Pane"},
        {ID_PREV_PANE, "Go to the previous pane\nPrevious Pane"},
        {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToolbar"},
        {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nStatus Bar"},
    };
    // Stored by assignment, so if an id were listed twice the later text would win.
    for (const auto& [id, text] : standard)
        strings_[id] = text;
}

CResources& CResources::instance() {
    static CResources resources;
    return resources;
}

std::string CResources::string(UINT id) const {
    auto it = strings_.find(id);
    return it == strings_.end() ? std::string() : it->second;
}

// The pointer leads into the registry's own table, so the caller must not delete it; the lookups
// below work the same way.
const std::vector<MenuEntry>* CResources::menu(UINT id) const {
    auto it = menus_.find(id);
    return it == menus_.end() ? nullptr : &it->second;
}

const std::vector<Accelerator>* CResources::accelerators(UINT id) const {
    auto it = accels_.find(id);
    return it == accels_.end() ? nullptr : &it->second;
}

const std::vector<UINT>* CResources::toolbar(UINT id) const {
    auto it = toolbars_.find(id);
    return it == toolbars_.end() ? nullptr : &it->second;
}

const DialogTemplate* CResources::dialog(UINT id) const {
    auto it = dialogs_.find(id);
    return it == dialogs_.end() ? nullptr : &it->second;
}

// The table holds functions rather than icons: the icon is made by the call here, on each request.
QIcon CResources::icon(UINT id) const {
    auto it = icons_.find(id);
    return it == icons_.end() ? QIcon() : it->second();
}

QIcon CResources::commandIcon(UINT cmd) const {
    auto it = commandIcons_.find(cmd);
    return it == commandIcons_.end() ? QIcon() : it->second();
}

// Counts parts from zero. For "Create a new document\nNew" and n = 1, the line end is found at 21,
// start becomes 22 and the result is "New"; n = 2 finds no further line end and gives an empty
// string. "Open this document" likewise has no part 1.
std::string AfxExtractSubString(const std::string& full, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) {
        start = full.find('\n', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const std::size_t end = full.find('\n', start);
    return full.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT) {
    const std::string text = CResources::instance().string(nIDPrompt);
    // The local string keeps the characters alive during the call; an unknown id still shows a
    // box, with empty text.
    return AfxMessageBox(text.c_str(), nType);
}

namespace {
// Built on first use because IMPLEMENT_DYNCREATE registers classes during static initialisation,
// when a plain global map in this file might not be constructed yet.
std::unordered_map<const CRuntimeClass*, CreateObjectFn>& creators() {
    static std::unordered_map<const CRuntimeClass*, CreateObjectFn> map;
    return map;
}
}  // namespace

bool AfxRegisterCreator(const CRuntimeClass* cls, CreateObjectFn fn) {
    // Registering a class again replaces its creator; the constant result lets the macro run this
    // as a static initialiser.
    creators()[cls] = fn;
    return true;
}

// Only the exact record is looked up, so a derived class without its own creator gives null even
// if its base has one. Creators from IMPLEMENT_DYNCREATE return a new object, which the caller
// then owns.
CObject* AfxCreateObject(const CRuntimeClass* cls) {
    auto it = creators().find(cls);
    return it == creators().end() ? nullptr : it->second();
}
