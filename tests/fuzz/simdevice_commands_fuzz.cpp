// Arbitrary lines through the simulated device's command parser: it always
// decides, within its limits, and a command word's letter case never changes
// what a line means.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "commands.h"

namespace {

using namespace Tolvanrix::Sim;

[[noreturn]] void fault(const std::string &what, std::string_view line) {
    std::fprintf(stderr, "FAULT: %s, for the line \"", what.c_str());
    for (unsigned char c : line)
        std::fprintf(stderr, c >= 0x20 && c < 0x7f && c != '\\' ? "%c" : "\\x%02x", c);
    std::fprintf(stderr, "\"\n");
    std::abort();
}

void check_limits(const Command &command, std::string_view line) {
    if (const auto *transfer = std::get_if<StartTransfer>(&command)) {
        if (transfer->count > MAX_TRANSFER_BYTES)
            fault("a transfer of " + std::to_string(transfer->count) + " bytes", line);
        if (transfer->bytes_per_second > MAX_PACE_RATE)
            fault("a pace of " + std::to_string(transfer->bytes_per_second), line);
    }
    if (const auto *refusal = std::get_if<Refuse>(&command)) {
        // The reason goes back to the host as one line "ERR <reason>".
        if (refusal->reason.empty() || refusal->reason.find('\n') != std::string::npos)
            fault("a refusal with the reason \"" + refusal->reason + "\"", line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The device hands the parser one line without its line feed.
    std::string_view line(reinterpret_cast<const char *>(data), size);
    line = line.substr(0, line.find('\n'));
    const Command command = parse_command(line);
    check_limits(command, line);

    std::string upper(line);
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Command shouted = parse_command(upper);
    if (shouted.index() != command.index())
        fault("the line in capitals means another kind of command", line);
    const auto *transfer = std::get_if<StartTransfer>(&command);
    const auto *shouted_transfer = std::get_if<StartTransfer>(&shouted);
    if (transfer != nullptr && (transfer->count != shouted_transfer->count ||
                                transfer->bytes_per_second != shouted_transfer->bytes_per_second))
        fault("the line in capitals asks for another transfer", line);
    return 0;
}
