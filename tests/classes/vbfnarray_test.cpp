// The frame registry: slots, replacement, removal, lookups, drawing forwards,
// reports, and the window-handle functions.
#include "vbfnarray1.h"

#include "cdc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace {

// Every element carries the same byte, so a single getbyte later tells which container a slot
// holds; tests that replace one container by another vary the size as well.
VBfns filled(int w, int h, unsigned char value) {
    VBfns v(w, h);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            v.setel(x, y, value);
    return v;
}

// What counts as a default container here: 2 x 2 with bytes and reals at zero. The size is tested
// first, so the loops read only elements that exist. The complex plane and the name are not looked
// at.
bool isDefault(const VBfns& v) {
    if (v.getvbx() != 2 || v.getvby() != 2)
        return false;
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            if (v.getbyte(x, y) != 0 || v.getreal(x, y) != 0.0f)
                return false;
    return true;
}

// With start position 0, rfind can match only at the very beginning, so the rest of a long report
// is not searched. An empty prefix matches any string.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// A pointer value as the reports print it, in hexadecimal.
std::string hex(const void* p) {
    // A 64-bit value needs at most 16 hexadecimal digits and the terminator, so 32 characters
    // leave room. The format adds no 0x and no leading zeros, and the reports are searched for
    // exactly that form.
    char b[32];
    std::snprintf(b, sizeof b, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return b;
}

}  // namespace

TEST(VBfnarray, NewTableHasFiftyFreeSlots) {
    BoxRecorder boxes;
    VBfnarray t;
    EXPECT_STREQ(t.GetRuntimeClass()->m_lpszClassName, "VBfnarray");
    // On an empty table the two lookups differ: getmember must return a reference and so gives a
    // default container, even for a negative handle, while findmember answers nullptr. Neither
    // shows a message box.
    EXPECT_TRUE(isDefault(t.getmember(7)));
    EXPECT_TRUE(isDefault(t.getmember(-3)));
    EXPECT_EQ(t.findmember(7), nullptr);
    EXPECT_EQ(boxes.count(), 0u);
    // Fifty distinct handles fit, the fifty-first does not.
    for (int h = 1; h <= 50; ++h)
        ASSERT_EQ(t.addmember(filled(1, 1, static_cast<unsigned char>(h)), h), 0);
    EXPECT_EQ(boxes.count(), 0u);
}

TEST(VBfnarray, SameHandleReplacesItsEntryInPlace) {
    VBfnarray t;
    const VBfns a = filled(3, 2, 10), b = filled(4, 4, 20);
    ASSERT_EQ(t.addmember(a, 7), 0);
    // The address is taken before the second addmember so that the test can tell a replacement in
    // the same slot from a new entry elsewhere. The sizes differ, 3 x 2 against 4 x 4, so the
    // dimensions have to change along with the bytes.
    const VBfns* slot = t.findmember(7);
    ASSERT_EQ(t.addmember(b, 7), 0);
    EXPECT_EQ(t.findmember(7), slot);
    EXPECT_EQ(t.getmember(7).getvbx(), 4);
    EXPECT_EQ(t.getmember(7).getbyte(3, 3), 20);
    // Had the second addmember made another entry for handle 7, one delmember would leave it
    // behind and the next lookup would still find it.
    EXPECT_EQ(t.delmember(7), 0);
    EXPECT_EQ(t.findmember(7), nullptr);  // only one entry was held
}

TEST(VBfnarray, StoredContainerIsACopy) {
    VBfnarray t;
    VBfns a = filled(2, 3, 5);
    t.addmember(a, 3);
    a.setel(0, 0, static_cast<unsigned char>(99));
    EXPECT_EQ(t.getmember(3).getbyte(0, 0), 5);
}

// A container handed over is stored as a copy of it would be, to the bit, and
// leaves a default container behind; where it cannot be stored it stays whole.
TEST(VBfnarray, HandedOverContainerIsStoredAsACopyWouldBe) {
    VBfns source = filled(5, 3, 40);
    // One element gets a different value in each plane: byte 7, real -2.5, complex 1.25 - 0.5i. A
    // plane that is dropped or mixed up with another then shows in the comparisons.
    source.setel(4, 2, static_cast<unsigned char>(7), -2.5f, 1.25f, -0.5f);
    source.setname("handed over");
    VBfns spectrum = source.fft();
    for (const VBfns* original : {&source, &spectrum}) {
        VBfnarray copied, moved;
        copied.addmember(filled(2, 2, 1), 4);  // a slot in use is replaced as well as a free one is taken
        moved.addmember(filled(2, 2, 1), 4);
        VBfns given = *original;
        // Handle 4 is already registered in both tables, so the first pass replaces an entry;
        // handle 9 is new, so the second pass takes a free slot.
        for (int h : {4, 9}) {
            ASSERT_EQ(copied.addmember(*original, h), 0);
            ASSERT_EQ(moved.addmember(std::move(given), h), 0);
            // Reading the source after the move is deliberate: callers may rely on a default
            // container there, not just on some valid but unspecified state.
            EXPECT_TRUE(isDefault(given));
            const VBfns& a = copied.getmember(h);
            const VBfns& b = moved.getmember(h);
            ASSERT_EQ(b.getvbx(), a.getvbx());
            ASSERT_EQ(b.getvby(), a.getvby());
            EXPECT_EQ(b.getfreq(), a.getfreq());
            EXPECT_STREQ(b.getname(), a.getname());
            const std::size_t n = static_cast<std::size_t>(a.getvbx()) * a.getvby();
            // memcmp compares bits, not values: 0.0 and -0.0 would count as different, although ==
            // calls them equal.
            EXPECT_EQ(std::memcmp(b.byteplane().data(), a.byteplane().data(), n), 0);
            EXPECT_EQ(std::memcmp(b.realplane().data(), a.realplane().data(), n * sizeof(float)), 0);
            for (std::size_t k = 0; k < n; ++k) {
                EXPECT_EQ(std::memcmp(&b.complexplane().data()[k].re, &a.complexplane().data()[k].re, 4), 0);
                EXPECT_EQ(std::memcmp(&b.complexplane().data()[k].im, &a.complexplane().data()[k].im, 4), 0);
            }
            // The move emptied the source, so it is filled again before the next handle; otherwise
            // the second pass would hand over a 2 x 2 default container.
            given = *original;
        }
    }
    VBfnarray full;
    for (int h = 1; h <= 50; ++h)
        ASSERT_EQ(full.addmember(filled(1, 1, 1), h), 0);
    BoxRecorder boxes;
    VBfns kept = source;
    // std::move is only a cast, so a refused container loses nothing unless addmember takes its
    // contents. With all fifty slots in use it returns 1 first, and the 5 x 3 size and the real
    // value -2.5 are still there.
    EXPECT_EQ(full.addmember(std::move(kept), 51), 1);
    EXPECT_EQ(boxes.count(), 3u);
    EXPECT_EQ(kept.getvbx(), 5);
    EXPECT_EQ(kept.getreal(4, 2), -2.5f);
}

TEST(VBfnarray, FullTableIsReportedAndKnownHandlesStillReplace) {
    VBfnarray t;
    for (int h = 1; h <= 50; ++h)
        ASSERT_EQ(t.addmember(filled(1, 1, static_cast<unsigned char>(h)), h), 0);
    // This is a named object, not a temporary, because the report prints the address of the
    // container passed by reference and the test needs that address for its expected text.
    const VBfns extra = filled(2, 2, 1);
    BoxRecorder boxes;
    EXPECT_EQ(t.addmember(extra, 51), 1);
    ASSERT_EQ(boxes.count(), 3u);
    EXPECT_EQ(boxes.texts()[0], "VBfnarray::addmember(VBfns& a, int hwnd):no room for data");
    const std::string table = "addmember phwnd= ";
    EXPECT_TRUE(startsWith(boxes.texts()[1], table)) << boxes.texts()[1];
    // Handle 1 took slot 0, the first element of pvbfns.
    const std::string tail = ", pvbfns=" + hex(t.findmember(1)) + " hwnd=51, &a=" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(&extra)) + ", arrsiz=50";
    // The two addresses are printed differently, pvbfns in hexadecimal and &a in decimal. The
    // value after phwnd belongs to the table's own storage, which the test cannot ask for, so only
    // the text before and after it is compared.
    EXPECT_NE(boxes.texts()[1].find(tail), std::string::npos) << boxes.texts()[1];
    EXPECT_EQ(boxes.texts()[2], "close a window frame");
    EXPECT_EQ(t.findmember(51), nullptr);

    boxes.clear();
    // Handle 50 is already registered, so its own slot is reused and no free one is needed. A
    // search for free slots alone would fail here as it did for 51.
    EXPECT_EQ(t.addmember(filled(3, 3, 8), 50), 0);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(t.getmember(50).getbyte(2, 2), 8);
}

TEST(VBfnarray, FreedSlotIsReusedByTheNextNewHandle) {
    VBfnarray t;
    for (int h : {11, 12, 13, 14})
        t.addmember(filled(1, 1, 1), h);
    const VBfns* second = t.findmember(12);
    EXPECT_EQ(t.delmember(12), 0);
    EXPECT_EQ(t.findmember(12), nullptr);
    EXPECT_TRUE(isDefault(*second));  // a freed slot holds a default container
    t.addmember(filled(1, 1, 2), 99);
    EXPECT_EQ(t.findmember(99), second);  // the lowest free slot, before later entries
    // Removing 12 does not shift the later entries: 14 is still found after the freed slot has
    // been taken again.
    EXPECT_NE(t.findmember(14), nullptr);
}

TEST(VBfnarray, RemovingAnUnknownHandleIsReported) {
    VBfnarray t;
    t.addmember(filled(1, 1, 4), 5);
    BoxRecorder boxes;
    // The failed removal returns 1 and shows two boxes, a message and the table's details. The one
    // registered entry must survive it.
    EXPECT_EQ(t.delmember(6), 1);
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.texts()[0], "VBfnarray::delmember(int hwnd):cant find handle");
    EXPECT_TRUE(startsWith(boxes.texts()[1], "delmember phwnd= ")) << boxes.texts()[1];
    EXPECT_NE(boxes.texts()[1].find(" hwnd=6, arrsiz=50"), std::string::npos) << boxes.texts()[1];
    EXPECT_EQ(t.getmember(5).getbyte(0, 0), 4);
}

TEST(VBfnarray, UnknownHandleReadsSlotZero) {
    VBfnarray t;
    t.addmember(filled(3, 1, 6), 40);
    BoxRecorder boxes;
    // The fallback is a reference to a live entry, not a blank container: writing through it would
    // change the container of handle 40. No box warns of this, so a caller who must know whether a
    // handle exists has to use findmember.
    VBfns& fallback = t.getmember(41);
    EXPECT_EQ(&fallback, t.findmember(40));  // 40 took slot 0
    EXPECT_EQ(boxes.count(), 0u);
}

TEST(VBfnarray, DrawingForwardsToTheRegisteredContainer) {
    VBfnarray t;
    VBfns v(2, 1);
    // The two bytes come out differently in renderrgb2: 128 becomes a red and 60 a grey of twice
    // its value.
    v.setel(0, 0, static_cast<unsigned char>(128));
    v.setel(1, 0, static_cast<unsigned char>(60));
    t.addmember(v, 9);
    BoxRecorder boxes;
    CMemDC g, c, r;
    EXPECT_EQ(t.render(&g, 9), 0);
    EXPECT_EQ(t.renderrgb(&c, 9), 0);
    EXPECT_EQ(t.renderrgb2(&r, 9), 0);
    EXPECT_EQ(boxes.count(), 0u);
    ASSERT_EQ(g.last.width, 2);
    // Pixels read as 0xRRGGBB: 0x80 is 128, 0x19 is 25 and 0x78 is 120, while 0x040000 has 4 in
    // red alone.
    EXPECT_EQ(g.last.at(0, 0), 0x808080u);
    EXPECT_EQ(c.last.at(0, 0), 0x191919u);  // (25, 25, 25)
    EXPECT_EQ(r.last.at(0, 0), 0x040000u);  // red 4
    EXPECT_EQ(r.last.at(1, 0), 0x787878u);  // grey 60 shown at 120
}

TEST(VBfnarray, DrawingAnUnregisteredHandleShowsTheDefaultImage) {
    // Pointers to members let one loop check all three drawing functions; the name also builds the
    // expected message text.
    struct Case {
        const char* name;
        int (VBfnarray::*draw)(CDC*, int);
    };
    const Case cases[] = {{"render", &VBfnarray::render},
                          {"renderrgb", &VBfnarray::renderrgb},
                          {"renderrgb2", &VBfnarray::renderrgb2}};
    VBfnarray t;
    // Slot 0 holds a 5 x 5 image of 200, so the 2 x 2 black picture expected below shows that
    // drawing does not fall back to slot 0 as getmember does.
    t.addmember(filled(5, 5, 200), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder in each pass starts with no texts, so the exact list below covers one
        // call only.
        BoxRecorder boxes;
        CMemDC dc;
        EXPECT_EQ((t.*c.draw)(&dc, 2), 1);
        EXPECT_EQ(boxes.texts(),
                  (std::vector<std::string>{std::string("VBfnarray::") + c.name + "(int hwnd):out of room??",
                                            "close a window frame"}));
        // The return value 1 does not mean that nothing was drawn: the default image still goes to
        // the device once.
        ASSERT_EQ(dc.draws, 1);
        EXPECT_EQ(dc.last.width, 2);
        EXPECT_EQ(dc.last.height, 2);
        EXPECT_EQ(dc.last.at(1, 1), 0u);
    }
}

TEST(VBfnarray, HandleZeroMakesTheTableUnusable) {
    // Handle 0 is refused by every call tried here, but the entry for handle 4 must come through
    // unharmed. Each block has its own recorder, so the box counts do not add up across calls.
    VBfnarray t;
    const VBfns a = filled(1, 1, 3);
    t.addmember(a, 4);
    {
        BoxRecorder boxes;
        EXPECT_EQ(t.addmember(a, 0), 1);
        // The call does not stop at the null pointer report: two boxes for it are followed by the
        // three of a full table, though only one slot is in use.
        ASSERT_EQ(boxes.count(), 5u);
        EXPECT_EQ(boxes.texts()[0], "VBfnarray::addmember(VBfns& a, int hwnd):null pointer");
        EXPECT_NE(boxes.texts()[1].find(" hwnd=0, &a="), std::string::npos);
        EXPECT_EQ(boxes.texts()[2], "VBfnarray::addmember(VBfns& a, int hwnd):no room for data");
        EXPECT_EQ(boxes.texts()[4], "close a window frame");
    }
    {
        BoxRecorder boxes;
        EXPECT_EQ(t.delmember(0), 1);
        // Again two reports in a row: two boxes for the null handle and two for the handle not
        // found.
        ASSERT_EQ(boxes.count(), 4u);
        EXPECT_EQ(boxes.texts()[0], "VBfnarray::delmember(VBfns& a, int hwnd):null pointer");
        EXPECT_TRUE(startsWith(boxes.texts()[1], "delmember phwnd= "));
        EXPECT_EQ(boxes.texts()[2], "VBfnarray::delmember(int hwnd):cant find handle");
    }
    {
        BoxRecorder boxes;
        // After its two boxes getmember still returns a reference, to slot 0, which handle 4
        // occupies.
        EXPECT_EQ(&t.getmember(0), t.findmember(4));
        ASSERT_EQ(boxes.count(), 2u);
        EXPECT_EQ(boxes.texts()[0], "VBfnarray::getmember(int hwnd):null pointer");
        EXPECT_TRUE(startsWith(boxes.texts()[1], "VBfnarray::getmember phwnd= "));
        EXPECT_NE(boxes.texts()[1].find(" hwnd=0, arrsiz=50"), std::string::npos);
    }
    {
        BoxRecorder boxes;
        CMemDC dc;
        EXPECT_EQ(t.renderrgb2(&dc, 0), 1);
        // Two boxes for the null handle and two for the unregistered one; the default image is
        // drawn all the same.
        ASSERT_EQ(boxes.count(), 4u);
        EXPECT_EQ(boxes.texts()[0], "VBfnarray::renderrgb2(int hwnd):null pointer");
        EXPECT_TRUE(startsWith(boxes.texts()[1], "VBfnarray::renderrgb2 phwnd= "));
        EXPECT_EQ(boxes.texts()[2], "VBfnarray::renderrgb2(int hwnd):out of room??");
        EXPECT_EQ(dc.draws, 1);
    }
    EXPECT_EQ(t.findmember(0), nullptr);
    EXPECT_EQ(t.getmember(4).getbyte(0, 0), 3);  // nothing changed
}

TEST(VBfnarray, CopiesAreDeep) {
    VBfnarray t;
    t.addmember(filled(2, 2, 7), 21);
    VBfnarray copy(t);
    VBfnarray assigned;
    // The target already holds handle 99, which must be gone afterwards: assignment replaces the
    // whole table and does not merge the two.
    assigned.addmember(filled(1, 1, 1), 99);
    assigned = t;
    // The entry is removed from the source only after both copies exist, so a copy that shared the
    // table's slots would lose it too.
    t.delmember(21);
    for (VBfnarray* c : {&copy, &assigned}) {
        ASSERT_NE(c->findmember(21), nullptr);
        EXPECT_EQ(c->getmember(21).getbyte(1, 1), 7);
        EXPECT_EQ(c->findmember(99), nullptr);
    }
    VBfnarray& same = assigned;
    // Assigning a table to itself has to keep its entries; an operator that cleared its target
    // before copying would lose handle 21.
    assigned = same;
    EXPECT_NE(assigned.findmember(21), nullptr);
}

namespace {

// Three different constants show which method each free function calls. The pointers are ignored,
// so made-up addresses can be passed in.
struct FakeResolver : HandleResolver {
    int documentFrameHandle(CDocument*) override { return 11; }
    int viewFrameHandle(CView*) override { return 12; }
    int frameHandle(CFrameWnd*) override { return 13; }
};

}  // namespace

TEST(VBfnarray, WindowHandlesComeFromTheInstalledResolver) {
    // These addresses belong to no object and must not be dereferenced; they serve only as values
    // that are not null.
    auto* doc = reinterpret_cast<CDocument*>(0x1000);
    auto* view = reinterpret_cast<CView*>(0x2000);
    auto* frame = reinterpret_cast<CFrameWnd*>(0x3000);
    BoxRecorder boxes;
    EXPECT_EQ(getdochwnd(doc), 0);  // no window system: no live frame
    EXPECT_EQ(getviewhwnd(view), 0);
    EXPECT_EQ(getframehwnd(frame), 0);

    FakeResolver fake;
    // SetHandleResolver returns the resolver that was installed before, here none.
    EXPECT_EQ(SetHandleResolver(&fake), nullptr);
    EXPECT_EQ(getdochwnd(doc), 11);
    EXPECT_EQ(getviewhwnd(view), 12);
    EXPECT_EQ(getframehwnd(frame), 13);
    EXPECT_EQ(boxes.count(), 0u);

    // Null is caught before the resolver is asked: the fake would have answered 11, 12 and 13, but
    // the results are 0, each with one box.
    EXPECT_EQ(getdochwnd(nullptr), 0);
    EXPECT_EQ(getviewhwnd(nullptr), 0);
    EXPECT_EQ(getframehwnd(nullptr), 0);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"getdochwnd(CDocument* doc):null pointer",
                                                      "getviewhwnd(CView* view):null pointer",
                                                      "getframehwnd(CFrame* frame):null pointer"}));
    // The fake is a local object, so it has to be taken out before the test ends; otherwise later
    // calls would go through a dangling pointer.
    EXPECT_EQ(SetHandleResolver(nullptr), &fake);
}

// A container handed out shared stays whole while its slot is replaced or
// emptied on another thread: the slot gets a new container, the holder
// reads the old one to its end (run under ThreadSanitizer by scripts/test).
TEST(VBfnarrayThreads, ASharedContainerStaysWholeWhileItsSlotIsReplaced) {
    VBfnarray t;
    ASSERT_EQ(t.addmember(filled(64, 64, 9), 7), 0);
    const VBfns* before = t.findmember(7);
    std::shared_ptr<const VBfns> held = t.sharemember(7);
    // sharemember hands out the slot's own container, not a copy, so the reader really holds the
    // object that is about to be replaced.
    ASSERT_EQ(held.get(), before);
    std::atomic<bool> done{false};
    std::atomic<long> wrong{0};
    // The reader touches only the held container and the two atomics. All calls on the table come
    // from the main thread, so this shows nothing about calling the table from several threads at
    // once.
    std::thread reader([&] {
        while (!done.load())
            for (int x = 0; x < 64; ++x)
                for (int y = 0; y < 64; ++y)
                    if (held->getbyte(x, y) != 9)
                        ++wrong;
    });
    // Widths run from 32 to 36, so the replacements differ in size from the held 64 x 64 container
    // and from their neighbours.
    for (int k = 0; k < 200; ++k) {
        ASSERT_EQ(t.addmember(filled(32 + k % 5, 16, static_cast<unsigned char>(k)), 7), 0);
        // True for k = 49, 99, 149 and 199. The last is also the final round, so the slot ends
        // with the 8 x 8 container of ones that the checks below expect.
        if (k % 50 == 49) {
            ASSERT_EQ(t.delmember(7), 0);
            ASSERT_EQ(t.addmember(VBfns(filled(8, 8, 1)), 7), 0);
        }
    }
    // This must come before join, since the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(held->getvbx(), 64);
    // The held container is still alive, so its address cannot have been given to a new one;
    // different pointers do mean different objects.
    EXPECT_NE(t.findmember(7), held.get());
    EXPECT_EQ(t.getmember(7).getvbx(), 8);
    // An unknown handle gives an empty pointer here, not slot 0 as with getmember.
    EXPECT_EQ(t.sharemember(8), nullptr);
    // A change in place of a shared container goes to a copy.
    std::shared_ptr<const VBfns> again = t.sharemember(7);
    t.ownmember(7).setel(0, 0, 200);
    EXPECT_EQ(again->getbyte(0, 0), 1);
    EXPECT_EQ(t.getmember(7).getbyte(0, 0), 200);
    // The copy made for writing carries over the other elements: only (0, 0) changed, and the far
    // corner still reads 1.
    EXPECT_EQ(t.getmember(7).getbyte(7, 7), 1);
    again.reset();
    // Unshared, a slot is written in place as before.
    held.reset();
    const VBfns* now = t.findmember(7);
    ASSERT_EQ(t.addmember(filled(3, 3, 4), 7), 0);
    // An equal address means that the new 3 x 3 contents went into the existing container and no
    // new one was put in the slot.
    EXPECT_EQ(t.findmember(7), now);
}
