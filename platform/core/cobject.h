// Root of the class library: a run-time class record per class, so that any
// object can tell its own class name, plus the modal message box that the
// library uses for its reports.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    const CRuntimeClass* m_pBaseClass;

    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    bool IsKindOf(const CRuntimeClass* cls) const;

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)

// Inside a class body: gives the class its own run-time record.
#define DECLARE_DYNAMIC(cls)                                   \
public:                                                        \
    static const CRuntimeClass class##cls;                     \
    const CRuntimeClass* GetRuntimeClass() const override;

// In the class's source file.
#define IMPLEMENT_DYNAMIC(cls, base)                                          \
    const CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), \
                                           RUNTIME_CLASS(base)};              \
    const CRuntimeClass* cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); }

// ---- message boxes -------------------------------------------------------

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using MessageBoxHandler = std::function<int(const char* text, unsigned type)>;

// Hands the text to the current handler and returns its answer.
int AfxMessageBox(const char* text, unsigned type = MB_OK, unsigned help = 0);

// Installs a handler (an empty one restores the default) and returns the previous one.
// The default writes "quvo: <text>" and a line end to standard error and answers IDOK.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// While one lives on a thread, the OK boxes shown on that thread are held in
// it instead of reaching the handler, so that a caller can tell a refusal
// in one line of its own; release() hands them to the handler as they came.
// Boxes that ask a question always reach the handler.
class HeldMessages {
public:
    HeldMessages();
    ~HeldMessages();
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

    const std::vector<std::string>& texts() const { return texts_; }
    void release();

private:
    friend int AfxMessageBox(const char*, unsigned, unsigned);
    std::vector<std::string> texts_;
    HeldMessages* outer_;
};
