// The table of a program's external names, which the start-up code hands the
// engine so that panel files can name callbacks.
//
// Each record holds the name with a leading underscore ("_OnConnect"), the
// address of the function or variable, and its kind. The records are sorted
// by name in byte order (the engine looks names up by binary search).
//
// A panel file names functions the engine will call with a fixed argument
// list, so a function record also says which call shape it has; binding a
// name of another shape (main, a serial callback) would call it with the
// wrong arguments, and the engine refuses it instead.
#pragma once

#include <cstdint>
#include <cstring>

enum ExternalKind : std::int32_t {
    EXTERNAL_VARIABLE = 0,
    EXTERNAL_FUNCTION = 1,
};

enum CallShape : std::int32_t {
    SHAPE_NONE = 0,             // a variable, or a function no panel may name
    SHAPE_PANEL_CALLBACK = 1,   // int (int panel, int event, void *, int, int)
    SHAPE_CONTROL_CALLBACK = 2, // int (int panel, int control, int event, void *, int, int)
};

struct ExternalName {
    const char *name;
    const void *address;
    ExternalKind kind;
    CallShape shape;
};

// Record builders that take the shape from the C++ type, so a record cannot
// claim a shape its function does not have.
inline ExternalName external_function(const char *name, int (*f)(int, int, void *, int, int)) {
    return {name, reinterpret_cast<const void *>(f), EXTERNAL_FUNCTION, SHAPE_PANEL_CALLBACK};
}
inline ExternalName external_function(const char *name, int (*f)(int, int, int, void *, int, int)) {
    return {name, reinterpret_cast<const void *>(f), EXTERNAL_FUNCTION, SHAPE_CONTROL_CALLBACK};
}
template <typename F> ExternalName external_function(const char *name, F *f) {
    return {name, reinterpret_cast<const void *>(f), EXTERNAL_FUNCTION, SHAPE_NONE};
}
template <typename T> ExternalName external_variable(const char *name, T *v) {
    return {name, static_cast<const void *>(v), EXTERNAL_VARIABLE, SHAPE_NONE};
}

// The record named `name` (with its underscore), or null. The table must be
// sorted by name in byte order.
inline const ExternalName *find_external_name(const ExternalName *table, int count,
                                              const char *name) {
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int order = std::strcmp(table[middle].name, name);
        if (order == 0)
            return &table[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}
