// How far apart the received-data display spaces its repaints now.
//
// Bytes read sooner than the display can show them are shown no sooner: the
// serial layer paces its reading of a streaming device by this spacing, so
// that a display that repaints twenty-five times a second is not fed a read
// every few milliseconds. The user-interface layer sets it at each repaint;
// 0 (no display, or one that repaints at once) asks for no pacing on its
// account.
// Private to the platform layers.
#pragma once

#include <cstdint>

namespace tolvanrix::platform {

void setDisplaySpacingNs(std::int64_t spacingNs);
std::int64_t displaySpacingNs();

} // namespace tolvanrix::platform
