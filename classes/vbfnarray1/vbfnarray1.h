// VBfnarray: a document's table of 50 slots mapping child-frame handles to the
// containers the frames show. Reports are modal message boxes.
#pragma once

#include "cobject.h"
#include "vbfns1.h"

#include <memory>

class CDC;

class VBfnarray : public CObject {
    DECLARE_DYNAMIC(VBfnarray)
public:
    VBfnarray();
    VBfnarray(const VBfnarray& a);
    ~VBfnarray() override;
    VBfnarray& operator=(const VBfnarray& a);

    int addmember(const VBfns& a, int hwnd);  // 0 stored, 1 not
    // The same, with a's planes taken over instead of copied: a is left a
    // default container when stored, as it was when not.
    int addmember(VBfns&& a, int hwnd);
    int delmember(int hwnd);                  // 0 removed, 1 not found
    VBfns& getmember(int hwnd);               // slot 0's container when not found
    // The container stored under hwnd, or null; no report.
    const VBfns* findmember(int hwnd) const;
    // The same container, shared (null when hwnd has none): while a holder
    // keeps it, a replacement or removal of the slot gives the slot a new
    // container and leaves this one whole and unchanged, so that another
    // thread may go on reading it. Writing through getmember's reference
    // while it is shared is the caller's fault; replace with addmember.
    std::shared_ptr<const VBfns> sharemember(int hwnd) const;
    // getmember for a change in place: a shared container is copied first,
    // and the copy takes the slot.
    VBfns& ownmember(int hwnd);

    int render(CDC* pDC, int hwnd);
    int renderrgb(CDC* pDC, int hwnd);
    int renderrgb2(CDC* pDC, int hwnd);

private:
    // Both arrays present, a size in 0..1000 and a handle other than 0.
    bool usable(int hwnd) const;
    // The slot that addmember stores a under hwnd in (hwnd's own, else the
    // lowest free one), or -1 after the reports of an unusable or full table.
    int slotfor(const VBfns& a, int hwnd);
    // What a drawing forward reports when it cannot draw the frame's container.
    struct ForwardTexts {
        const char* nullpointer;  // the table or the handle cannot be used
        const char* table;        // format: phwnd, pvbfns, hwnd, arrsiz
        const char* outofroom;    // the handle is not in the table
    };
    int forward(CDC* pDC, int hwnd, const ForwardTexts& texts, int (VBfns::*drawing)(CDC*));

    // Stores into slot i: in place when nobody shares its container, else
    // into a new one.
    template <class V>
    void store(int i, V&& a);
    // Made anew when the table is made or copied: arrsiz default containers.
    static std::shared_ptr<VBfns>* newslots(int n);
    // Where the reports say the containers are: the first slot's.
    const VBfns* firstcontainer() const { return pvbfns ? pvbfns[0].get() : nullptr; }

    int arrsiz = 0;
    int* phwnd = nullptr;
    // Each slot's container, shared only with the holders of sharemember.
    std::shared_ptr<VBfns>* pvbfns = nullptr;
};

// Window-handle functions. The window system lives above the class library, so
// the answers come from a resolver that the GUI layer installs (tests install a
// fake). Each result is the handle of an MDI child frame, never 0 for a live one.
class CDocument;
class CView;
class CFrameWnd;

class HandleResolver {
public:
    virtual ~HandleResolver() = default;
    // Handle of the frame of the document's first open view, 0 for none.
    virtual int documentFrameHandle(CDocument* doc) = 0;
    // Handle of the child frame that contains the view.
    virtual int viewFrameHandle(CView* view) = 0;
    // Handle of the frame itself.
    virtual int frameHandle(CFrameWnd* frame) = 0;
};

// Installs the resolver (not owned) and returns the previous one.
HandleResolver* SetHandleResolver(HandleResolver* resolver);

int getdochwnd(CDocument* doc);
int getviewhwnd(CView* view);
int getframehwnd(CFrameWnd* frame);
