// Resource numbers of the workbench: menus, icons, strings, dialogs and the
// commands of its own.
#pragma once

constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDP_SOCKETS_INIT_FAILED = 104;
constexpr unsigned IDR_MAINFRAME = 128;
constexpr unsigned IDR_QUVOTYPE = 129;
constexpr unsigned IDR_BMPTYPE = 130;
constexpr unsigned IDR_IMGTYPE = 132;

// Status-bar panes of the pointer readout.
constexpr unsigned ID_INDICATOR_X = 201;
constexpr unsigned ID_INDICATOR_Y = 202;
constexpr unsigned ID_INDICATOR_Z = 203;

// The exact readout and the scale, after the readout panes.
constexpr unsigned ID_INDICATOR_EXACT = 204;
constexpr unsigned ID_INDICATOR_SCALE = 205;

// The display of an image: the Image menu, the colour bar and its export.
constexpr unsigned ID_IMAGE_DISPLAY_RANGE = 33100;
constexpr unsigned ID_IMAGE_PROPERTIES = 33101;
constexpr unsigned ID_VIEW_COLOUR_BAR = 33102;
constexpr unsigned ID_FILE_EXPORT_VIEW_BAR = 33103;
constexpr unsigned ID_IMAGE_COLOUR_MAP_FIRST = 33110;  // one a map, in the order of kColourMaps
constexpr unsigned ID_IMAGE_COLOUR_MAP_LAST = 33116;
// View > Spectrum Display, one a mode in the order of SpectrumMode.
constexpr unsigned ID_VIEW_SPECTRUM_MODE_FIRST = 33120;
constexpr unsigned ID_VIEW_SPECTRUM_MODE_LAST = 33124;
constexpr unsigned ID_VIEW_SCALE_BAR = 33125;
// Image > Find Command: every menu entry, found by part of its name.
constexpr unsigned ID_IMAGE_FIND_COMMAND = 33130;
// Image > Selection: the selection's numbers typed in.
constexpr unsigned ID_IMAGE_SELECTION = 33131;
// Image > Copy as Command and Copy as Python: what remakes the window.
constexpr unsigned ID_IMAGE_COPY_COMMAND = 33132;
constexpr unsigned ID_IMAGE_COPY_PYTHON = 33133;

// The zoom toolbar.
constexpr unsigned IDR_ZOOMBAR = 140;
constexpr unsigned ID_ZOOMBAR = 0xE810;

// Derived-image commands: FFT, IFT, ZOOM, the Special menu, the Hann window,
// the Gaussian filters and Crop.
#include "command_ids.h"

// Image import and export.
constexpr unsigned ID_FILE_IMPORT = 32900;
constexpr unsigned ID_FILE_EXPORT = 32901;
constexpr unsigned ID_FILE_EXPORT_VIEW = 32902;

// Filter and Analyze commands.
constexpr unsigned ID_ANALYZE_RADIAL = 32854;
constexpr unsigned ID_ANALYZE_LINE = 32855;
constexpr unsigned ID_ANALYZE_HISTOGRAM = 32856;
// View > Zoom In, Zoom Out, Actual Size, Fit to Window.
constexpr unsigned ID_VIEW_ZOOM_IN = 32800;
constexpr unsigned ID_VIEW_ZOOM_OUT = 32801;
constexpr unsigned ID_VIEW_ACTUAL_SIZE = 32802;
constexpr unsigned ID_VIEW_FIT = 32803;

// Selection tools, region commands, spectrum masks and peaks.
constexpr unsigned IDR_SELECTBAR = 141;
constexpr unsigned ID_SELECTBAR = 0xE812;
constexpr unsigned ID_IMAGE_TOOL_LINE = 33000;
constexpr unsigned ID_IMAGE_TOOL_RECTANGLE = 33001;
constexpr unsigned ID_IMAGE_TOOL_ELLIPSE = 33002;
constexpr unsigned ID_ANALYZE_MEASURE = 33004;
constexpr unsigned ID_ANALYZE_PEAKS = 33005;
constexpr unsigned ID_FILTER_MASK_STOP = 33010;
constexpr unsigned ID_FILTER_MASK_PASS = 33011;
constexpr unsigned ID_FILTER_MASK_CLEAR = 33012;
constexpr unsigned ID_FILTER_MASKED_INVERSE = 33013;
constexpr unsigned ID_FILTER_MASK_EDGE = 33014;
constexpr unsigned ID_FILTER_MASK_SAVE = 33015;
constexpr unsigned ID_FILTER_MASK_LOAD = 33016;

// A window of several frames: stepping through them, and Analyze > Stack.
constexpr unsigned ID_STACK_PREVIOUS = 33520;
constexpr unsigned ID_STACK_NEXT = 33521;
constexpr unsigned ID_STACK_FIRST = 33522;
constexpr unsigned ID_STACK_LAST = 33523;
constexpr unsigned ID_ANALYZE_STACK_MEAN_POWER = 33524;
constexpr unsigned ID_ANALYZE_STACK_MEASURE_ALL = 33525;
constexpr unsigned ID_ANALYZE_LIVE_FFT = 33526;
constexpr unsigned ID_ANALYZE_STACK_PROFILE = 33527;
constexpr unsigned ID_FILTER_WINDOW_SERIES = 33528;

// Fills the framework's resource table with the workbench's resources.
void QuvoRegisterResources();
