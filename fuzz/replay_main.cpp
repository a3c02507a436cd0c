// A fuzz target without libFuzzer: feeds the empty input, then every file named and every file
// under a folder named (in name order), once each, to the target's entry point. A sanitizer's
// finding or a failed check of the target ends the program there; the files it reads are
// announced first, so that the last one named is the input that failed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files named, a folder standing for the regular files under it.
bool collect(const fs::path& path, std::vector<fs::path>& files) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        if (!fs::is_regular_file(path, ec)) return false;
        files.push_back(path);
        return true;
    }
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) found.push_back(it->path());
    if (ec) return false;
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

// The input is handed over in a block of exactly its size, as libFuzzer does, so that a read
// past its end is a finding of AddressSanitizer.
void run(const std::string& bytes) {
    auto input = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), input.get());
    LLVMFuzzerTestOneInput(input.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!collect(argv[i], files)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    run("");
    for (const auto& file : files) {
        std::fprintf(stderr, "running %s\n", file.c_str());
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
            return 2;
        }
        run({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }
    std::fprintf(stderr, "replayed %zu inputs and the empty one\n", files.size());
    return 0;
}
