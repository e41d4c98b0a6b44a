// Text helpers of the run-time library.
#pragma once

#include <cstring>

// The length of a NUL-terminated text in bytes, without the terminator.
inline int StringLength(const char *text) {
    return static_cast<int>(std::strlen(text));
}
