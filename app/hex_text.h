// The display text of received bytes: each byte as "%2x " (lower-case hex,
// padded on the left with a blank to two characters, then one blank).
#pragma once

namespace Tolvanrix {

inline constexpr int HEX_CHARS_PER_BYTE = 3;

// Renders `count` bytes into `text` of `size` bytes, NUL-terminated; renders
// only as many bytes as fit whole. Returns the length of the text.
int format_hex_text(const char *bytes, int count, char *text, int size);

} // namespace Tolvanrix
