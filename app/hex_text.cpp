#include "hex_text.h"

#include <array>

namespace Tolvanrix {

namespace {

// The three characters of every byte value, computed once at compile time so
// the receive path only copies.
constexpr std::array<std::array<char, HEX_CHARS_PER_BYTE>, 256> make_hex_table() {
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, HEX_CHARS_PER_BYTE>, 256> table{};
    for (int value = 0; value < 256; ++value) {
        table[value][0] = value < 16 ? ' ' : digits[value >> 4];
        table[value][1] = digits[value & 15];
        table[value][2] = ' ';
    }
    return table;
}

constexpr auto hex_table = make_hex_table();

} // namespace

int format_hex_text(const char *bytes, int count, char *text, int size) {
    if (size <= 0)
        return 0;
    int fitting = (size - 1) / HEX_CHARS_PER_BYTE;
    if (count > fitting)
        count = fitting;
    char *out = text;
    for (int i = 0; i < count; ++i) {
        // Through unsigned char: bytes from 0x80 up are values, not negative numbers.
        const auto &chars = hex_table[static_cast<unsigned char>(bytes[i])];
        out[0] = chars[0];
        out[1] = chars[1];
        out[2] = chars[2];
        out += HEX_CHARS_PER_BYTE;
    }
    *out = '\0';
    return static_cast<int>(out - text);
}

} // namespace Tolvanrix
