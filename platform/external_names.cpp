/*
 * Binary search over a table sorted ascending in strcmp order: returns the entry whose name equals
 * `name`, or null; a count of zero or less finds nothing.
 */
#include "external_names.h"

#include <cstring>

const ExternalName *find_external_name(const ExternalName *table, int count, const char *name) {
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int order = std::strcmp(table[middle].name, name);
        if (order == 0)
            return &table[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}
