#include "display_pace.h"

namespace tolvanrix::platform {

namespace {
// Both layers run on the thread of the event loop.
std::int64_t spacing = 0;
} // namespace

void setDisplaySpacingNs(std::int64_t spacingNs) {
    spacing = spacingNs;
}

std::int64_t displaySpacingNs() {
    return spacing;
}

} // namespace tolvanrix::platform
