// Command routing by command id. Each object that takes commands keeps a map
// from id to handler, filled by its constructors (a derived class's entry
// replaces its base's). OnCmdMsg looks in the object's own map and then passes
// the command along the routing chain that each class defines
// (view -> document -> template; child frame -> view -> frame -> application).
#pragma once

#include "afxdefs.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class CCmdTarget;

// The state of one user-interface element (menu item, toolbar button, status
// pane) that an update handler sets.
class CCmdUI {
public:
    explicit CCmdUI(UINT id) : m_nID(id) {}
    virtual ~CCmdUI() = default;

    virtual void Enable(BOOL on = TRUE) { m_bEnabled = on != FALSE; m_bEnableChanged = true; }
    virtual void SetCheck(int check = 1) { m_nCheck = check; }
    virtual void SetText(const char* text) { m_text = text ? text : ""; }

    // Runs the routing for this element; without any handler the element is disabled.
    void DoUpdate(CCmdTarget* target, bool disableIfNoHandler = true);

    UINT m_nID;
    bool m_bEnabled = true;
    bool m_bEnableChanged = false;
    int m_nCheck = -1;  // -1: not a check item
    std::string m_text;
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // pCmdUI null: run the command's handler. Otherwise run its update handler,
    // or mark the element enabled when only a command handler exists.
    // True when some handler along the chain took it.
    virtual BOOL OnCmdMsg(UINT nID, CCmdUI* pCmdUI);

    // Runs the command unless its update handler disables it (as for menu
    // items, accelerators and toolbar buttons alike). True when it ran.
    // A command that runs out of memory is abandoned with a message naming
    // it ("Not enough memory for FFT"); the program and its documents go on.
    bool ExecuteCommand(UINT nID);

    // The name of a command for messages: its menu text where there is one.
    virtual std::string CommandName(UINT nID) const;

protected:
    // Only this object's own handlers.
    BOOL DispatchOwn(UINT nID, CCmdUI* pCmdUI);

    template <class T>
    void OnCommandId(UINT id, void (T::*fn)()) {
        T* self = static_cast<T*>(this);
        m_commands[id] = [self, fn] { (self->*fn)(); };
    }
    template <class T>
    void OnUpdateId(UINT id, void (T::*fn)(CCmdUI*)) {
        T* self = static_cast<T*>(this);
        m_updates[id] = [self, fn](CCmdUI* ui) { (self->*fn)(ui); };
    }
    void OnCommandRange(UINT first, UINT last, std::function<void(UINT)> handler);
    void OnUpdateRange(UINT first, UINT last, std::function<void(CCmdUI*)> handler);
    // Removes an entry a base class made.
    void RemoveCommand(UINT id) { m_commands.erase(id); m_updates.erase(id); }

private:
    struct Range {
        UINT first;
        UINT last;
        std::function<void(UINT)> command;
        std::function<void(CCmdUI*)> update;
    };
    std::unordered_map<UINT, std::function<void()>> m_commands;
    std::unordered_map<UINT, std::function<void(CCmdUI*)>> m_updates;
    std::vector<Range> m_ranges;
};
