/*
 * Finds the handler for a command id, either to set an element's state or to run the command.
 * ExecuteCommand makes two passes through the virtual OnCmdMsg, first with a CCmdUI and then with
 * null, so an override's routing serves both. Exact ids are tried before ranges.
 */
#include "cmdtarget.h"

#include <new>
#include <string>

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

void CCmdUI::DoUpdate(CCmdTarget* target, bool disableIfNoHandler) {
    // Enable sets this flag again, so afterwards it tells whether this pass touched the enabled
    // state; m_bEnabled itself keeps its earlier value.
    m_bEnableChanged = false;
    const bool handled = target && target->OnCmdMsg(m_nID, this);
    if (!handled && disableIfNoHandler)
        Enable(FALSE);
}

BOOL CCmdTarget::DispatchOwn(UINT nID, CCmdUI* pCmdUI) {
    if (pCmdUI) {
        if (auto u = m_updates.find(nID); u != m_updates.end()) {
            // Copy: the handler may change this object's maps.
            auto fn = u->second;
            fn(pCmdUI);
            return TRUE;
        }
        // An exact command entry ends the search here, so an update range covering the same id is
        // not consulted.
        if (m_commands.count(nID)) {
            pCmdUI->Enable(TRUE);
            return TRUE;
        }
        // The first usable range in order of registration wins: with a command range 100-199 added
        // before an update range 100-199, id 150 is simply enabled.
        for (const Range& r : m_ranges) {
            if (nID < r.first || nID > r.last)
                continue;
            if (r.update) {
                auto fn = r.update;
                fn(pCmdUI);
            } else if (r.command) {
                pCmdUI->Enable(TRUE);
            } else {
                continue;
            }
            return TRUE;
        }
        return FALSE;
    }
    if (auto c = m_commands.find(nID); c != m_commands.end()) {
        // Copied for the same reason as the update handler: the call may replace or erase its own
        // entry.
        auto fn = c->second;
        fn();
        return TRUE;
    }
    for (const Range& r : m_ranges) {
        if (nID >= r.first && nID <= r.last && r.command) {
            auto fn = r.command;
            fn(nID);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, CCmdUI* pCmdUI) { return DispatchOwn(nID, pCmdUI); }

bool CCmdTarget::ExecuteCommand(UINT nID) {
    // A new CCmdUI starts enabled, so an update handler that never calls Enable lets the command
    // run.
    CCmdUI state(nID);
    state.DoUpdate(this);
    if (!state.m_bEnabled)
        return false;
    try {
        return OnCmdMsg(nID, nullptr) != FALSE;
    } catch (const std::bad_alloc&) {
        const std::string text = "Not enough memory for " + CommandName(nID) +
                                 ". The command was abandoned; every open document was kept.";
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
}

std::string CCmdTarget::CommandName(UINT nID) const { return "command " + std::to_string(nID); }

void CCmdTarget::OnCommandRange(UINT first, UINT last, std::function<void(UINT)> handler) {
    m_ranges.push_back({first, last, std::move(handler), {}});
}

void CCmdTarget::OnUpdateRange(UINT first, UINT last, std::function<void(CCmdUI*)> handler) {
    m_ranges.push_back({first, last, {}, std::move(handler)});
}
