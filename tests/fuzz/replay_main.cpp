// Runs a fuzz target once over each input of its checked-in corpus, as an
// ordinary test: the cases a fuzzer found, and the seeds, stay in the suite.
// The target aborts with a message on any fault, as it does under libFuzzer.
//
//   <name>_corpus [FILE or DIRECTORY ...]   (default: the target's corpus)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const std::vector<fs::path> &places) {
    std::vector<fs::path> files;
    for (const fs::path &place : places) {
        if (!fs::is_directory(place)) {
            files.push_back(place);
            continue;
        }
        for (const fs::directory_entry &entry : fs::directory_iterator(place))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char **argv) {
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> places(argv + 1, argv + argc);
    if (places.empty())
        places.emplace_back(TOLVANRIX_FUZZ_CORPUS);

    const std::vector<fs::path> files = inputs_in(places);
    if (files.empty()) {
        std::fprintf(stderr, "%s: no inputs in %s\n", argv[0], places.front().c_str());
        return 1;
    }
    for (const fs::path &file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
            return 1;
        }
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::printf("%s (%zu bytes)\n", file.filename().c_str(), bytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs, no fault\n", files.size());
    return 0;
}
