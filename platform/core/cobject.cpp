/*
 * Answers class questions by walking linked class records, and routes message boxes. An OK box
 * goes to the calling thread's innermost HeldMessages, if there is one; other boxes go to the
 * single shared handler. Holders nest through outer_, so they must end in reverse order of
 * creation.
 */
#include "cobject.h"

#include <cstdio>
#include <utility>

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)),
                                             nullptr};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
        if (c == base)
            return true;
    return false;
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

bool CObject::IsKindOf(const CRuntimeClass* cls) const {
    return GetRuntimeClass()->IsDerivedFrom(cls);
}

namespace {

int defaultMessageBox(const char* text, unsigned) {
    std::fprintf(stderr, "quvo: %s\n", text ? text : "");
    std::fflush(stderr);
    return IDOK;
}

MessageBoxHandler& currentHandler() {
    static MessageBoxHandler handler = defaultMessageBox;
    return handler;
}

}  // namespace

namespace {

thread_local HeldMessages* tHeld = nullptr;

}  // namespace

int AfxMessageBox(const char* text, unsigned type, unsigned) {
    // The low four bits pick the buttons: MB_OK | MB_ICONHAND masks to 0 and is held, MB_YESNO |
    // MB_ICONQUESTION (0x24) masks to 4 and is not.
    if (tHeld && (type & 0x0f) == MB_OK) {
        tHeld->texts_.emplace_back(text ? text : "");
        return IDOK;
    }
    // Copy first: a handler may install another handler while it runs.
    MessageBoxHandler h = currentHandler();
    return h(text ? text : "", type);
}

HeldMessages::HeldMessages() : outer_(tHeld) { tHeld = this; }

HeldMessages::~HeldMessages() { tHeld = outer_; }

void HeldMessages::release() {
    std::vector<std::string> texts = std::move(texts_);
    texts_.clear();
    HeldMessages* self = tHeld;
    // Otherwise AfxMessageBox would put each text back into this holder; an enclosing holder, if
    // any, now takes them.
    tHeld = outer_;
    for (const std::string& text : texts)
        AfxMessageBox(text.c_str(), MB_OK);
    tHeld = self;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler previous = std::move(currentHandler());
    // The move above leaves the stored handler unspecified, so both branches assign it.
    currentHandler() = handler ? std::move(handler) : MessageBoxHandler(defaultMessageBox);
    return previous;
}
