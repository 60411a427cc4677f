// Where the workbench's file dialogs open and what they select first. A
// dialog of a window starts where that window's document last sent a dialog
// of the same kind of file, else in the folder of the file the document came
// from (a derived window's is its source's); without either, in the last
// folder of that kind, kept in the settings across runs, else where the
// program started. The filter last chosen for a kind is selected first,
// except where a dialog keeps its filters as they stand (Open, Save As).
#pragma once

#include "afxwin.h"

#include <QString>

class CQuvoDoc;

namespace quvo {

// The settings group: "File Dialogs/KIND/Folder" and "File Dialogs/KIND/Filter".
inline constexpr char kFileDialogSettings[] = "File Dialogs";

void prepareFileDialog(CWinApp::FileDialogRequest& request);
void fileDialogChosen(const CWinApp::FileDialogRequest& request, const QString& chosen, const QString& filter);

// The filter last chosen in a dialog of the kind; empty without one.
QString rememberedFilter(const QString& kind);

// The document of the active window: an image window's, or that of the
// Results or plot window it owns; null without one.
CQuvoDoc* activeDocument();

}  // namespace quvo
