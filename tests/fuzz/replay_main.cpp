// Runs a fuzz target over saved inputs without libFuzzer, so that the corpus is an ordinary
// test under any compiler. Arguments are files or folders of files.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputsOf(const char* argument) {
    std::vector<fs::path> found;
    const fs::path given(argument);
    if (fs::is_directory(given)) {
        for (const auto& item : fs::directory_iterator(given))
            if (item.is_regular_file()) found.push_back(item.path());
        std::sort(found.begin(), found.end());
    } else if (fs::is_regular_file(given)) {
        found.push_back(given);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s INPUT_FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::vector<fs::path> inputs = inputsOf(argv[i]);
        if (inputs.empty()) {
            std::fprintf(stderr, "%s: no input files there\n", argv[i]);
            return 2;
        }
        for (const fs::path& input : inputs) {
            std::ifstream in(input, std::ios::binary);
            // Exactly the file's bytes on the heap, so that a sanitizer sees any read past them.
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (in.bad()) {
                std::fprintf(stderr, "%s: cannot read\n", input.c_str());
                return 2;
            }
            std::printf("replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
            std::fflush(stdout);
            std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
            LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    return 0;
}
