// The busy cursor and a status-bar line saying what runs, for as long as a
// long command keeps the event loop waiting ("Computing FFT...").
#pragma once

#include "afxwin.h"

#include <QPointer>
#include <QStatusBar>

#include <string>

class BusyNote {
public:
    // The main window's status bar shows text at once; the cursor is busy
    // until the note goes.
    explicit BusyNote(const std::string& text);
    ~BusyNote();
    BusyNote(const BusyNote&) = delete;
    BusyNote& operator=(const BusyNote&) = delete;

private:
    CWaitCursor wait_;
    QPointer<QStatusBar> bar_;
};
