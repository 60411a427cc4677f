// Message boxes whose text is formatted from values, for the container, its
// files and the frame registry.
#pragma once

#include "cobject.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <type_traits>

__attribute__((format(printf, 1, 2))) inline int vbreport(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return AfxMessageBox(text, MB_OK);
}

// For report texts whose conversions are all plain "%i" and "%x": the values
// are addresses, sizes and counts that need not fit an int, so every value
// goes out as a long long, and every conversion of the text is widened to
// match before it is formatted.
template <class T> long long vbwide(T value) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<long long>(reinterpret_cast<std::uintptr_t>(value));
    else
        return static_cast<long long>(value);
}

inline void vbwidenformat(const char* text, char* format, std::size_t size) {
    std::size_t n = 0;
    for (const char* p = text; *p && n + 3 < size; ++p) {
        format[n++] = *p;
        if (*p == '%') {
            format[n++] = 'l';
            format[n++] = 'l';
        }
    }
    format[n] = '\0';
}

template <class... V> int vbreportwide(const char* text, V... values) {
    static_assert(sizeof...(V) > 0, "a text without values goes to AfxMessageBox directly");
    char format[256];
    vbwidenformat(text, format, sizeof format);
    char out[1024];
    std::snprintf(out, sizeof out, format, vbwide(values)...);
    return AfxMessageBox(out, MB_OK);
}
