// The message boxes of the running workbench: a modal QMessageBox captioned
// with the application title. A box raised while a view paints is held back
// and shown once the paint is over (a modal loop inside a paint would repaint
// the window into the same box again), and the same text raised by painting
// the same frame is shown only once for that frame.
#pragma once

#include "afxdefs.h"

#include <QString>

#include <functional>

// Shows one box and returns the button pressed (IDOK, IDYES...).
using BoxPresenter = std::function<int(const QString& text, unsigned type)>;

// Installs the handler; the presenter defaults to a modal QMessageBox.
void AfxInstallGuiMessageBoxHandler(BoxPresenter presenter = {});

// The default presenter: a modal QMessageBox captioned with the application title.
int AfxShowQMessageBox(const QString& text, unsigned type);

// Marks the time a window paints; boxes raised meanwhile are held back.
class CPaintScope {
public:
    explicit CPaintScope(int hwnd);
    ~CPaintScope();
    CPaintScope(const CPaintScope&) = delete;
    CPaintScope& operator=(const CPaintScope&) = delete;

    // True while any window paints.
    static bool active();

private:
    int m_previous;
};

// Shows the boxes held back so far (normally done from the event loop).
void AfxFlushHeldMessageBoxes();
