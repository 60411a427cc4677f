// The workbench's File > Import..., Export... and Export View...: the file
// dialogs and what they do with the image import and export.
#pragma once

#include <string>

class CQuvoDoc;
class CQuvoView;

namespace quvo {

// Asks for an image and opens it as a new document through the import,
// whatever its type (a .bmp of any kind included).
void importFromDialog();

// True while importFromDialog opens its file: the document then reads a .bmp
// through the import rather than through the BMP reader.
bool importRequested();

// Reads path through the import into doc's first frame, captioned with the
// file name. On failure shows the reason (unless showFailure is false) and
// returns false, so that no document is left behind.
bool importIntoDocument(CQuvoDoc& doc, const char* path, bool showFailure = true);

// Asks for a name and a format and writes the view's image: its byte plane
// as PNG, TIFF or BMP, or its real plane as a float TIFF.
void exportFromDialog(CQuvoView& view);

// Asks for a name and writes what the view shows as PNG.
void exportViewFromDialog(CQuvoView& view, bool withBar);

}  // namespace quvo
