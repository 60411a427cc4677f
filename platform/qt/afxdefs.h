// Basic types, window styles and the standard command identifiers of the
// workbench framework, plus dynamic creation of objects by run-time class.
#pragma once

#include "cobject.h"

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using LONG = long;
using LPCTSTR = const char*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct CPoint {
    int x = 0;
    int y = 0;
    CPoint() = default;
    CPoint(int px, int py) : x(px), y(py) {}
    bool operator==(const CPoint&) const = default;
};

struct CSize {
    int cx = 0;
    int cy = 0;
    CSize() = default;
    CSize(int w, int h) : cx(w), cy(h) {}
    bool operator==(const CSize&) const = default;
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    CRect() = default;
    CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Size argument meaning "use the framework's default".
inline const CSize sizeDefault{0, 0};

// Mapping modes: only one logical unit per device pixel is supported.
constexpr int MM_TEXT = 1;

// Window and frame styles. They are accepted for the callers' sake; the Qt
// widgets decide how a window looks.
constexpr unsigned long WS_CHILD = 0x40000000UL;
constexpr unsigned long WS_VISIBLE = 0x10000000UL;
constexpr unsigned long WS_OVERLAPPEDWINDOW = 0x00CF0000UL;
constexpr unsigned long FWS_ADDTOTITLE = 0x00008000UL;
constexpr unsigned long TBSTYLE_FLAT = 0x0800UL;
constexpr unsigned long CBRS_ALIGN_LEFT = 0x1000UL;
constexpr unsigned long CBRS_ALIGN_TOP = 0x2000UL;
constexpr unsigned long CBRS_ALIGN_RIGHT = 0x4000UL;
constexpr unsigned long CBRS_ALIGN_BOTTOM = 0x8000UL;
constexpr unsigned long CBRS_ALIGN_ANY = 0xF000UL;
constexpr unsigned long CBRS_TOP = CBRS_ALIGN_TOP | 0x0200UL;
constexpr unsigned long CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | 0x0100UL;
constexpr unsigned long CBRS_GRIPPER = 0x00400000UL;
constexpr unsigned long CBRS_TOOLTIPS = 0x0010UL;
constexpr unsigned long CBRS_FLYBY = 0x0020UL;
constexpr unsigned long CBRS_SIZE_DYNAMIC = 0x0080UL;

// Show states.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;

// Control-bar window ids.
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;     // 59392
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;  // 59393
constexpr UINT ID_SEPARATOR = 0;

// Standard commands.
constexpr UINT ID_FILE_NEW = 0xE100;           // 57600
constexpr UINT ID_FILE_OPEN = 0xE101;          // 57601
constexpr UINT ID_FILE_CLOSE = 0xE102;         // 57602
constexpr UINT ID_FILE_SAVE = 0xE103;          // 57603
constexpr UINT ID_FILE_SAVE_AS = 0xE104;       // 57604
constexpr UINT ID_FILE_PAGE_SETUP = 0xE105;    // 57605
constexpr UINT ID_FILE_PRINT_SETUP = 0xE106;   // 57606
constexpr UINT ID_FILE_PRINT = 0xE107;         // 57607
constexpr UINT ID_FILE_PRINT_DIRECT = 0xE108;  // 57608
constexpr UINT ID_FILE_PRINT_PREVIEW = 0xE109; // 57609
constexpr UINT ID_FILE_SEND_MAIL = 0xE10C;     // 57612
constexpr UINT ID_FILE_MRU_FILE1 = 0xE110;     // 57616
constexpr UINT ID_FILE_MRU_LAST = 0xE11F;
constexpr UINT ID_EDIT_COPY = 0xE122;          // 57634
constexpr UINT ID_EDIT_CUT = 0xE123;           // 57635
constexpr UINT ID_EDIT_PASTE = 0xE125;         // 57637
constexpr UINT ID_EDIT_UNDO = 0xE12B;          // 57643
constexpr UINT ID_EDIT_REDO = 0xE12C;          // 57644
constexpr UINT ID_WINDOW_NEW = 0xE130;         // 57648
constexpr UINT ID_WINDOW_ARRANGE = 0xE131;     // 57649
constexpr UINT ID_WINDOW_CASCADE = 0xE132;     // 57650
constexpr UINT ID_WINDOW_TILE_HORZ = 0xE133;   // 57651
constexpr UINT ID_APP_ABOUT = 0xE140;          // 57664
constexpr UINT ID_APP_EXIT = 0xE141;           // 57665
constexpr UINT ID_HELP_INDEX = 0xE142;         // 57666
constexpr UINT ID_HELP_FINDER = 0xE143;        // 57667
constexpr UINT ID_HELP_USING = 0xE144;         // 57668
constexpr UINT ID_CONTEXT_HELP = 0xE145;       // 57669
constexpr UINT ID_HELP = 0xE146;               // 57670
constexpr UINT ID_DEFAULT_HELP = 0xE147;       // 57671
constexpr UINT ID_NEXT_PANE = 0xE150;          // 57680
constexpr UINT ID_PREV_PANE = 0xE151;          // 57681
constexpr UINT ID_VIEW_TOOLBAR = 0xE800;       // 59392
constexpr UINT ID_VIEW_STATUS_BAR = 0xE801;    // 59393
// Entries of the Window menu's list of open windows.
constexpr UINT AFX_IDM_FIRST_MDICHILD = 0xFF00;

// The application title.
constexpr UINT AFX_IDS_APP_TITLE = 0xE000;  // 57344
// String shown in the status bar's message pane when nothing else is.
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;

// ---- dynamic creation ------------------------------------------------------

using CreateObjectFn = CObject* (*)();

// Records how objects of a run-time class are made (IMPLEMENT_DYNCREATE does this).
bool AfxRegisterCreator(const CRuntimeClass* cls, CreateObjectFn fn);
// A new object of the class, or null when the class cannot be made by run-time class.
CObject* AfxCreateObject(const CRuntimeClass* cls);

#define DECLARE_DYNCREATE(cls) \
    DECLARE_DYNAMIC(cls)       \
    static CObject* CreateObject();

#define IMPLEMENT_DYNCREATE(cls, base)                     \
    IMPLEMENT_DYNAMIC(cls, base)                           \
    CObject* cls::CreateObject() { return new cls; }       \
    [[maybe_unused]] static const bool cls##_creator_registered = \
        AfxRegisterCreator(RUNTIME_CLASS(cls), &cls::CreateObject);
