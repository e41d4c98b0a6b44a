/*
 * Turns one received line into a Command. The line is split into blank-separated words, and the
 * first word is matched against the command names regardless of letter case. Each command then
 * checks how many words it got and the range of each number, returning a Refuse with a usage or
 * range message when they are wrong. An empty line or an unknown first word becomes an EchoLine.
 */
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace Tolvanrix::Sim {

namespace {

// Only spaces and tabs separate words, and runs of them count as one, so "  pace 10\t5 " gives
// "pace", "10" and "5"; the words are views into text and live only as long as it does.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
        words.push_back(text.substr(start, end - start));
        pos = end;
    }
    return words;
}

// `lower` must already be lower case, since only `word` is folded; std::ranges::equal also needs
// equal lengths, so "*IDN?" matches "*idn?" but "stopx" does not match "stop".
bool same_word(std::string_view word, std::string_view lower) {
    return std::ranges::equal(word, lower, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

// A decimal number from `low` to `high`, digits only; the whole word must be the number.
bool parse_number(std::string_view word, std::uint64_t low, std::uint64_t high,
                  std::uint64_t &value) {
    // The digit check turns away "+5", "-1", "0x10" and the empty word, which from_chars alone
    // would partly accept. A number too big for 64 bits fails through from_chars' error, and
    // leading zeros are allowed, so "007" reads as 7.
    if (word.empty() || !std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size() && value >= low &&
           value <= high;
}

// For example: pace: RATE (bytes/s) must be a whole number from 1 to 1000000000, not "0".
std::string out_of_range(std::string_view what, std::uint64_t low, std::uint64_t high,
                         std::string_view word) {
    return std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
           std::to_string(high) + ", not \"" + std::string(word) + "\"";
}

Command parse_stream(const std::vector<std::string_view> &words) {
    if (words.size() != 2)
        return Refuse{"usage: stream COUNT"};
    StartTransfer transfer;
    if (!parse_number(words[1], 0, MAX_TRANSFER_BYTES, transfer.count))
        return Refuse{out_of_range("stream: COUNT", 0, MAX_TRANSFER_BYTES, words[1])};
    return transfer;
}

Command parse_pace(const std::vector<std::string_view> &words) {
    if (words.size() != 3)
        return Refuse{"usage: pace COUNT RATE"};
    StartTransfer transfer;
    if (!parse_number(words[1], 0, MAX_TRANSFER_BYTES, transfer.count))
        return Refuse{out_of_range("pace: COUNT", 0, MAX_TRANSFER_BYTES, words[1])};
    // The rate starts at 1 because 0 in bytes_per_second means an unpaced transfer, which is what
    // stream asks for.
    if (!parse_number(words[2], 1, MAX_PACE_RATE, transfer.bytes_per_second))
        return Refuse{out_of_range("pace: RATE (bytes/s)", 1, MAX_PACE_RATE, words[2])};
    return transfer;
}

Command parse_unplug(const std::vector<std::string_view> &words) {
    if (words.size() != 2)
        return Refuse{"usage: unplug MILLISECONDS"};
    Unplug unplug;
    if (!parse_number(words[1], 0, MAX_UNPLUG_MS, unplug.milliseconds))
        return Refuse{out_of_range("unplug: MILLISECONDS", 0, MAX_UNPLUG_MS, words[1])};
    return unplug;
}

} // namespace

Command parse_command(std::string_view text) {
    const std::vector<std::string_view> words = split_words(text);
    if (words.empty())
        return EchoLine{};
    const std::string_view word = words.front();
    // A known command word followed by extra words is refused with its usage rather than echoed.
    if (same_word(word, "*idn?"))
        return words.size() == 1 ? Command{Identify{}} : Command{Refuse{"usage: *IDN?"}};
    if (same_word(word, "stop"))
        return words.size() == 1 ? Command{StopTransfers{}} : Command{Refuse{"usage: stop"}};
    if (same_word(word, "stream"))
        return parse_stream(words);
    if (same_word(word, "pace"))
        return parse_pace(words);
    if (same_word(word, "unplug"))
        return parse_unplug(words);
    return EchoLine{};
}

} // namespace Tolvanrix::Sim
