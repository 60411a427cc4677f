// Message boxes whose text is formatted from values, for the container, its
// files and the frame registry.
#pragma once

#include "cobject.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

__attribute__((format(printf, 1, 2))) inline int vbreport(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return AfxMessageBox(text, MB_OK);
}

// Pointer values as the numbers the report formats print.
inline unsigned long long vbaddress(const void* p) {
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p));
}
