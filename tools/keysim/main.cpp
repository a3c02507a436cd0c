// keysim: runs scenario scripts against the engine on the simulated machine.
//
//   keysim [--print] [--update] script.keysim...
//
// A script with expected effects ("> " lines) fails with a side-by-side diff when the effects
// differ; --print writes the script with the actual effects, --update writes that back into
// the file. See docs/keysim.md.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_text.h"
#include "runner.h"

int main(int argc, char** argv) {
    bool print = false;
    bool update = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--print") {
            print = true;
        } else if (arg == "--update") {
            update = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: keysim [--print] [--update] script.keysim...\n";
            return 0;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::cerr << "usage: keysim [--print] [--update] script.keysim...\n";
        return 2;
    }
    int failures = 0;
    for (const std::string& name : files) {
        std::filesystem::path path(name);
        std::optional<std::string> text = tessel_platform::read_file_text(path);
        if (!text) {
            std::cerr << "keysim: " << name << ": " << tessel_platform::why_not_read(path) << "\n";
            ++failures;
            continue;
        }
        tessel_keysim::ScriptResult result =
            tessel_keysim::run_script(*text, path.parent_path().empty() ? "." : path.parent_path());
        if (!result.error.empty()) {
            std::cerr << "keysim: " << name << ": " << result.error << "\n";
            ++failures;
            continue;
        }
        if (print || !result.checked) std::cout << result.transcript;
        if (update) std::ofstream(name) << result.transcript;
        if (!result.passed && !update) {
            std::cerr << "keysim: " << name << ": effects differ\n" << result.diff;
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
