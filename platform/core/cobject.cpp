/*
 * Answers class questions by following base-class records, and sends message boxes to one
 * process-wide handler that can be swapped at run time. IsKindOf starts at the record the virtual
 * GetRuntimeClass returns, so it judges the object's actual class.
 */
#include "cobject.h"

#include <cstdio>
#include <utility>

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)),
                                             nullptr};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // Starts at this class, so a class counts as derived from itself; records match by address,
    // and a null base gives false.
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

int AfxMessageBox(const char* text, unsigned type, unsigned) {
    // Copy first: a handler may install another handler while it runs.
    MessageBoxHandler h = currentHandler();
    return h(text ? text : "", type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    // The move leaves the stored handler unspecified, so it must be reassigned before the next
    // message.
    MessageBoxHandler previous = std::move(currentHandler());
    currentHandler() = handler ? std::move(handler) : MessageBoxHandler(defaultMessageBox);
    return previous;
}
