// The application's resources: strings, menus, accelerator tables, toolbars,
// dialog layouts, icons and the help page, each under its number. The
// application fills the table while it starts (before any window exists);
// the framework reads it when it builds windows.
#pragma once

#include "afxdefs.h"

#include <QIcon>
#include <QKeySequence>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct MenuEntry {
    enum class Kind { Command, Separator, Popup, RecentFiles };
    Kind kind = Kind::Command;
    UINT id = 0;
    std::string text;  // with '&' before the mnemonic letter
    std::vector<MenuEntry> items;

    static MenuEntry command(UINT id, const char* text) { return {Kind::Command, id, text, {}}; }
    static MenuEntry separator() { return {Kind::Separator, 0, {}, {}}; }
    static MenuEntry popup(const char* text, std::vector<MenuEntry> items) {
        return {Kind::Popup, 0, text, std::move(items)};
    }
    // Placeholder for the recent-file list (its first entry's command id).
    static MenuEntry recentFiles() { return {Kind::RecentFiles, ID_FILE_MRU_FILE1, "Recent File", {}}; }
};

struct Accelerator {
    QKeySequence key;
    UINT id;
};

struct DialogItem {
    enum class Kind { Icon, Text, Button };
    Kind kind;
    UINT id;            // icon resource for Icon, control id otherwise
    std::string text;
};

struct DialogTemplate {
    std::string caption;
    std::vector<DialogItem> items;
};

class CResources {
public:
    static CResources& instance();

    void setString(UINT id, std::string text) { strings_[id] = std::move(text); }
    // Empty when there is no such string.
    std::string string(UINT id) const;
    bool hasString(UINT id) const { return strings_.count(id) != 0; }

    void setMenu(UINT id, std::vector<MenuEntry> bar) { menus_[id] = std::move(bar); }
    const std::vector<MenuEntry>* menu(UINT id) const;

    void setAccelerators(UINT id, std::vector<Accelerator> table) { accels_[id] = std::move(table); }
    const std::vector<Accelerator>* accelerators(UINT id) const;

    // Buttons in order, ID_SEPARATOR between groups.
    void setToolbar(UINT id, std::vector<UINT> buttons) { toolbars_[id] = std::move(buttons); }
    const std::vector<UINT>* toolbar(UINT id) const;

    void setDialog(UINT id, DialogTemplate d) { dialogs_[id] = std::move(d); }
    const DialogTemplate* dialog(UINT id) const;

    // Icons are made on first use: Qt cannot make pixmaps before the application object exists.
    void setIcon(UINT id, std::function<QIcon()> make) { icons_[id] = std::move(make); }
    QIcon icon(UINT id) const;  // null icon when there is none
    bool hasIcon(UINT id) const { return icons_.count(id) != 0; }
    // Toolbar and menu icon of a command.
    void setCommandIcon(UINT cmd, std::function<QIcon()> make) { commandIcons_[cmd] = std::move(make); }
    QIcon commandIcon(UINT cmd) const;

    // Rich text shown by the Help commands.
    void setHelpPage(std::function<QString()> page) { help_ = std::move(page); }
    QString helpPage() const { return help_ ? help_() : QString(); }

private:
    CResources();  // starts with the framework's own prompts and messages

    std::map<UINT, std::string> strings_;
    std::map<UINT, std::vector<MenuEntry>> menus_;
    std::map<UINT, std::vector<Accelerator>> accels_;
    std::map<UINT, std::vector<UINT>> toolbars_;
    std::map<UINT, DialogTemplate> dialogs_;
    std::map<UINT, std::function<QIcon()>> icons_;
    std::map<UINT, std::function<QIcon()>> commandIcons_;
    std::function<QString()> help_;
};

// Sub-string n of a string resource whose parts are separated by '\n'.
std::string AfxExtractSubString(const std::string& full, int n);
// Shows the string resource in a message box.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
