// Callbacks the panel file attaches to controls that must not act: operating
// those controls changes nothing.
#include "tolvanrix.h"

namespace Tolvanrix {

int OnPolling(int, int, int, void *, int, int) {
    return 0;
}

int OnDebug(int, int, int, void *, int, int) {
    return 0;
}

} // namespace Tolvanrix
