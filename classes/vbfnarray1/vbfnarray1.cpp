// VBfnarray: fixed table of frame handles and the containers their frames
// show; linear scans, entries never move. Also the window-handle functions.
#include "vbfnarray1.h"

#include "vbreport.h"

#include <iostream>
#include <new>

// Keeps two parallel arrays, handles and shared containers, in which a handle of 0 marks a free
// slot. Lookups check the table with usable(), then scan for the handle; additions pick a slot
// through slotfor and write it through store. A container that a sharemember holder still has is
// replaced in its slot rather than overwritten, so reference counts decide between writing in
// place and making a new container. The handle functions at the end ask an installed resolver and
// answer 0 without one, a value the table refuses as a key.
IMPLEMENT_DYNAMIC(VBfnarray, CObject)

namespace {

constexpr int kSlots = 50;

// The sizes for which the copy constructor and assignment allocate arrays; outside them both
// pointers stay null and usable() turns lookups away.
bool goodsize(int n) { return n >= 1 && n <= 999; }

// Reports given from more than one place.
constexpr const char* kCloseAFrame = "close a window frame";
// Each format fixes the number and order of the values passed with it: five for kAddTable, four
// for kDelTable, two for kAssignSource.
constexpr const char* kAddTable = "addmember phwnd= %x, pvbfns=%x hwnd=%i, &a=%i, arrsiz=%i";
constexpr const char* kDelTable = "delmember phwnd= %x, pvbfns=%x hwnd=%i, arrsiz=%i";
constexpr const char* kAssignSource = "VBfnarray::operator= a.phwnd= %x, fa.pvbfns=%x ";

// What getmember hands out when the table has no slot 0 to give.
VBfns& sparecontainer() {
    // One object serves every caller and is reset on each call, so a change made through an
    // earlier reference is lost at the next call.
    static VBfns spare;
    spare = VBfns();
    return spare;
}

}  // namespace

std::shared_ptr<VBfns>* VBfnarray::newslots(int n) {
    // nothrow covers only the array of pointers; make_shared below still throws, and the catch
    // turns that into the same null result.
    auto* slots = new (std::nothrow) std::shared_ptr<VBfns>[static_cast<std::size_t>(n)];
    if (!slots)
        return nullptr;
    try {
        for (int i = 0; i < n; ++i)
            slots[i] = std::make_shared<VBfns>();
    } catch (const std::bad_alloc&) {
        // Also frees the containers made before the failure: if the tenth fails, the nine before
        // it go with the array.
        delete[] slots;
        return nullptr;
    }
    return slots;
}

// A use count above 1 means that a sharemember holder still reads the container. The slot then
// gets a new one and the holder keeps the old: a count of 2 drops to 1. Otherwise the object stays
// at its address, and references from getmember remain valid.
template <class V>
void VBfnarray::store(int i, V&& a) {
    if (pvbfns[i].use_count() > 1)
        pvbfns[i] = std::make_shared<VBfns>(std::forward<V>(a));
    else
        *pvbfns[i] = std::forward<V>(a);
}

VBfnarray::VBfnarray() : arrsiz(kSlots) {
    phwnd = new (std::nothrow) int[kSlots];
    pvbfns = newslots(kSlots);
    if (!phwnd || !pvbfns || !goodsize(arrsiz)) {
        AfxMessageBox("VBfnarray::VBfnarray():null pointer", MB_OK);
        vbreportwide("VBfnarray::VBfnarray() phwnd= %x, pvbfns=%x ", phwnd, pvbfns);
        return;
    }
    // The containers start as default containers already.
    for (int i = 0; i < arrsiz; ++i)
        phwnd[i] = 0;
}

VBfnarray::VBfnarray(const VBfnarray& a) : CObject(), arrsiz(a.arrsiz) {
    if (a.phwnd && a.pvbfns && goodsize(arrsiz)) {
        phwnd = new (std::nothrow) int[arrsiz];
        pvbfns = newslots(arrsiz);
    }
    if (!phwnd || !pvbfns || !a.phwnd || !a.pvbfns || !goodsize(arrsiz)) {
        AfxMessageBox("VBfnarray(VBfnarray& a):null pointer", MB_OK);
        vbreportwide("VBfnarray::VBfnarray(VBfnarray&) phwnd= %x, pvbfns=%x ", phwnd, pvbfns);
        vbreportwide("VBfnarray::VBfnarray(VBfnarray&) a.phwnd= %x, a.pvbfns=%x ",
                     a.phwnd, a.pvbfns);
        return;
    }
    // Contents are copied, not the shared pointers, so the two tables have no container in common
    // and a change in one doesn't show in the other.
    for (int i = 0; i < arrsiz; ++i) {
        phwnd[i] = a.phwnd[i];
        *pvbfns[i] = *a.pvbfns[i];
    }
}

VBfnarray::~VBfnarray() {
    if (!phwnd || !pvbfns) {
        std::cout << "VBfnarray::~VBfnarray() null array:" << '\n';
        vbreportwide("VBfnarray::~VBfnarray() null array phwnd= %x, pvbfns=%x ", phwnd, pvbfns);
    }
    // Drops just the table's own references: a container still held through sharemember outlives
    // the table. Deleting a null array does nothing.
    delete[] phwnd;
    delete[] pvbfns;
}

// The self test is needed because the old arrays are deleted before anything is copied. References
// from getmember and pointers from findmember into this table end here, even when the size stays
// the same.
VBfnarray& VBfnarray::operator=(const VBfnarray& a) {
    if (&a == this)
        return *this;
    if (!a.phwnd || !a.pvbfns || a.arrsiz < 0 || a.arrsiz > 1000) {
        vbreportwide("VBfnarray::operator= phwnd= %x, pvbfns=%x ", phwnd, pvbfns);
        vbreportwide(kAssignSource, a.phwnd, a.pvbfns);
    }
    if (!phwnd || !pvbfns)
        AfxMessageBox("VBfnarray::operator= Nullpointer", MB_OK);
    delete[] phwnd;
    delete[] pvbfns;
    phwnd = nullptr;
    pvbfns = nullptr;
    arrsiz = a.arrsiz;
    if (goodsize(arrsiz)) {
        phwnd = new (std::nothrow) int[arrsiz];
        pvbfns = newslots(arrsiz);
    }
    if (!phwnd || !pvbfns || !goodsize(arrsiz) || !a.phwnd || !a.pvbfns) {
        vbreportwide("VBfnarray::operator=2 phwnd= %x, pvbfns=%x ", phwnd, pvbfns);
        vbreportwide(kAssignSource, a.phwnd, a.pvbfns);
        // Nothing to copy from or into; the free slots stay free.
        if (phwnd)
            for (int i = 0; i < arrsiz; ++i)
                phwnd[i] = 0;
        return *this;
    }
    for (int i = 0; i < arrsiz; ++i) {
        phwnd[i] = a.phwnd[i];
        *pvbfns[i] = *a.pvbfns[i];
    }
    return *this;
}

// Two passes, because a free slot may lie before the handle's own. With handles 0, 7 and hwnd 7
// the first pass gives slot 1; a single pass would take slot 0 and enter 7 twice. The container a
// is used only for its address in the reports.
int VBfnarray::slotfor(const VBfns& a, int hwnd) {
    if (!usable(hwnd)) {
        AfxMessageBox("VBfnarray::addmember(VBfns& a, int hwnd):null pointer", MB_OK);
        vbreportwide(kAddTable, phwnd, firstcontainer(), hwnd, &a, arrsiz);
    } else {
        for (int i = 0; i < arrsiz; ++i)
            if (phwnd[i] == hwnd)
                return i;
        for (int i = 0; i < arrsiz; ++i)
            if (phwnd[i] == 0)
                return i;
    }
    AfxMessageBox("VBfnarray::addmember(VBfns& a, int hwnd):no room for data", MB_OK);
    vbreportwide(kAddTable, phwnd, firstcontainer(), hwnd, &a, arrsiz);
    AfxMessageBox(kCloseAFrame, MB_OK);
    return -1;
}

// A handle already in the table has its container replaced, so adding twice under one handle takes
// one slot.
int VBfnarray::addmember(const VBfns& a, int hwnd) {
    const int i = slotfor(a, hwnd);
    if (i < 0)
        return 1;
    // The image first: a slot is taken only once it holds it.
    store(i, a);
    phwnd[i] = hwnd;
    return 0;
}

int VBfnarray::addmember(VBfns&& a, int hwnd) {
    const int i = slotfor(a, hwnd);
    if (i < 0)
        return 1;
    // The slot's planes go to a, which lets them go at once.
    store(i, std::move(a));
    a = VBfns();
    phwnd[i] = hwnd;
    return 0;
}

int VBfnarray::delmember(int hwnd) {
    if (!usable(hwnd)) {
        AfxMessageBox("VBfnarray::delmember(VBfns& a, int hwnd):null pointer", MB_OK);
        vbreportwide(kDelTable, phwnd, firstcontainer(), hwnd, arrsiz);
    } else {
        for (int i = 0; i < arrsiz; ++i)
            if (phwnd[i] == hwnd) {
                phwnd[i] = 0;
                // A default container takes the place of the old contents now, not at the slot's
                // next use.
                store(i, VBfns());
                return 0;
            }
    }
    AfxMessageBox("VBfnarray::delmember(int hwnd):cant find handle", MB_OK);
    vbreportwide(kDelTable, phwnd, firstcontainer(), hwnd, arrsiz);
    return 1;
}

// A miss isn't visible in the result, and slot 0 may belong to another frame; callers that must
// tell use findmember or sharemember.
VBfns& VBfnarray::getmember(int hwnd) {
    if (!usable(hwnd)) {
        AfxMessageBox("VBfnarray::getmember(int hwnd):null pointer", MB_OK);
        vbreportwide("VBfnarray::getmember phwnd= %x, pvbfns=%x hwnd=%i, arrsiz=%i",
                     phwnd, firstcontainer(), hwnd, arrsiz);
    } else {
        for (int i = 0; i < arrsiz; ++i)
            if (phwnd[i] == hwnd)
                return *pvbfns[i];
    }
    // Unregistered frames (a new one during its first update) read slot 0.
    if (pvbfns && arrsiz >= 1)
        return *pvbfns[0];
    return sparecontainer();
}

bool VBfnarray::usable(int hwnd) const {
    // Handle 0 must be refused, since a scan for it would match the free slots.
    return phwnd && pvbfns && arrsiz >= 0 && arrsiz <= 1000 && hwnd != 0;
}

const VBfns* VBfnarray::findmember(int hwnd) const {
    if (!usable(hwnd))
        return nullptr;
    for (int i = 0; i < arrsiz; ++i)
        if (phwnd[i] == hwnd)
            return pvbfns[i].get();
    return nullptr;
}

VBfns& VBfnarray::ownmember(int hwnd) {
    VBfns& found = getmember(hwnd);
    // Searches by address, not by handle, so that the slot 0 fallback is covered too: for an
    // unregistered handle, a shared slot 0 is the one copied.
    for (int i = 0; usable(hwnd) && i < arrsiz; ++i)
        if (pvbfns[i].get() == &found && pvbfns[i].use_count() > 1) {
            pvbfns[i] = std::make_shared<VBfns>(found);
            return *pvbfns[i];
        }
    return found;
}

std::shared_ptr<const VBfns> VBfnarray::sharemember(int hwnd) const {
    if (!usable(hwnd))
        return nullptr;
    for (int i = 0; i < arrsiz; ++i)
        if (phwnd[i] == hwnd)
            return pvbfns[i];
    return nullptr;
}

// The three drawing forwards differ only in the container's drawing member
// and the texts of their reports.
int VBfnarray::forward(CDC* pDC, int hwnd, const ForwardTexts& texts,
                       int (VBfns::*drawing)(CDC*)) {
    if (!usable(hwnd)) {
        AfxMessageBox(texts.nullpointer, MB_OK);
        vbreportwide(texts.table, phwnd, firstcontainer(), hwnd, arrsiz);
    } else {
        for (int i = 0; i < arrsiz; ++i)
            if (phwnd[i] == hwnd)
                return ((*pvbfns[i]).*drawing)(pDC);
    }
    AfxMessageBox(texts.outofroom, MB_OK);
    AfxMessageBox(kCloseAFrame, MB_OK);
    VBfns fallback;
    (fallback.*drawing)(pDC);
    return 1;
}

int VBfnarray::render(CDC* pDC, int hwnd) {
    return forward(pDC, hwnd,
                   {"VBfnarray::render(int hwnd):null pointer",
                    "VBfnarray::render phwnd= %x, pvbfns=%x hwnd=%i, arrsiz=%i",
                    "VBfnarray::render(int hwnd):out of room??"},
                   &VBfns::render);
}

int VBfnarray::renderrgb(CDC* pDC, int hwnd) {
    return forward(pDC, hwnd,
                   {"VBfnarray::renderrgb(int hwnd):null pointer",
                    "VBfnarray::renderrgb phwnd= %x, pvbfns=%x hwnd=%i, arrsiz=%i",
                    "VBfnarray::renderrgb(int hwnd):out of room??"},
                   &VBfns::renderrgb);
}

int VBfnarray::renderrgb2(CDC* pDC, int hwnd) {
    return forward(pDC, hwnd,
                   {"VBfnarray::renderrgb2(int hwnd):null pointer",
                    "VBfnarray::renderrgb2 phwnd= %x, pvbfns=%x hwnd=%i, arrsiz=%i",
                    "VBfnarray::renderrgb2(int hwnd):out of room??"},
                   &VBfns::renderrgb2);
}

// ---- window handles ----

namespace {
HandleResolver* currentresolver = nullptr;
}

HandleResolver* SetHandleResolver(HandleResolver* resolver) {
    HandleResolver* previous = currentresolver;
    currentresolver = resolver;
    return previous;
}

// 0 is the value no live frame has: the answer for a null argument and for
// a program without a window system.
int getdochwnd(CDocument* doc) {
    if (!doc) {
        AfxMessageBox("getdochwnd(CDocument* doc):null pointer", MB_OK);
        return 0;
    }
    return currentresolver ? currentresolver->documentFrameHandle(doc) : 0;
}

int getviewhwnd(CView* view) {
    if (!view) {
        AfxMessageBox("getviewhwnd(CView* view):null pointer", MB_OK);
        return 0;
    }
    return currentresolver ? currentresolver->viewFrameHandle(view) : 0;
}

int getframehwnd(CFrameWnd* frame) {
    if (!frame) {
        AfxMessageBox("getframehwnd(CFrame* frame):null pointer", MB_OK);
        return 0;
    }
    return currentresolver ? currentresolver->frameHandle(frame) : 0;
}
