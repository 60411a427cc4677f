#include "busy_note.h"

#include "mainfrm.h"

BusyNote::BusyNote(const std::string& text) {
    auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    bar_ = main ? main->statusbar.statusBar() : nullptr;
    if (!bar_)
        return;
    bar_->showMessage(QString::fromUtf8(text.c_str()));
    // The command keeps the event loop from painting it.
    bar_->repaint();
}

BusyNote::~BusyNote() {
    if (bar_)
        bar_->clearMessage();
}
