// The stuck-key property: whatever the user presses, in whatever order, while settings, the
// front application, pause and the engine's modes change, every press that reached an
// application gets its release and no modifier stays set. Seeded random streams are played on
// the scenario runner and checked once everything is let go; a failure prints the shortest
// script found that shows it. Every generated line must be applied: a runner that refused them
// would leave nothing down and prove nothing.
//
//   stuck_keys_property [--streams N] [--lines L] [--seed S]
//
// Without --seed the seed is TESSEL_PROPERTY_SEED, else taken from the time, so that each run
// tries new streams; it is printed, and a failure names it for the rerun.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "runner.h"
#include "stream_generator.h"
#include "stuck_check.h"

namespace {

struct Options {
    std::uint64_t streams = 100;
    std::size_t lines = 400;
    std::optional<std::uint64_t> seed;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view name = argv[i];
        std::uint64_t value = std::strtoull(argv[i + 1], nullptr, 10);
        if (name == "--streams") {
            options.streams = value;
        } else if (name == "--lines") {
            options.lines = value;
        } else if (name == "--seed") {
            options.seed = value;
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

std::uint64_t seed_of(const Options& options) {
    if (options.seed) return *options.seed;
    if (const char* text = std::getenv("TESSEL_PROPERTY_SEED"); text && *text)
        return std::strtoull(text, nullptr, 10);
    return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count() &
                                      0xFFFFFFFFFFFF);
}

// The first line of `stream` that the runner does not take, with its reason.
void print_first_refused(const std::vector<std::string>& stream) {
    tessel_keysim::ScenarioRunner runner;
    for (const std::string& line : stream) {
        if (auto applied = runner.apply_input_line(line); !applied) {
            std::printf("first refused line: %s (%s)\n", line.c_str(), applied.error().c_str());
            return;
        }
    }
}

// A settings line the runner refuses would quietly leave its rules out of every stream.
bool settings_accepted() {
    for (const std::string& json : tessel_property::settings_lines()) {
        tessel_keysim::ScenarioRunner runner;
        if (auto applied = runner.apply_input_line("settings " + json); !applied) {
            std::fprintf(stderr, "settings line refused: %s\n%s\n", applied.error().c_str(),
                         json.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: stuck_keys_property [--streams N] [--lines L] [--seed S]\n");
        return 2;
    }
    if (!settings_accepted()) return 1;
    const std::uint64_t run_seed = seed_of(options);
    std::printf("seed %llu\n", static_cast<unsigned long long>(run_seed));
    std::uint64_t lines = 0, applied = 0;
    for (std::uint64_t n = 0; n < options.streams; ++n) {
        std::uint64_t seed = run_seed * 1'000'003 + n;
        std::vector<std::string> stream = tessel_property::random_stream(seed, options.lines);
        tessel_keysim::StuckOutcome outcome = tessel_keysim::play_and_let_go(stream);
        lines += stream.size();
        applied += outcome.applied;
        if (outcome.applied != stream.size()) {
            std::printf("stream %llu (--seed %llu): %zu of %zu lines applied\n",
                        static_cast<unsigned long long>(n),
                        static_cast<unsigned long long>(run_seed), outcome.applied, stream.size());
            print_first_refused(stream);
            return 1;
        }
        if (outcome.quiet()) continue;
        std::vector<std::string> shortest = tessel_keysim::shrink_stream(
            stream, [](const auto& s) { return !tessel_keysim::play_and_let_go(s).quiet(); });
        std::printf(
            "stream %llu (--seed %llu) left something down; shortest script:\n%s",
            static_cast<unsigned long long>(n), static_cast<unsigned long long>(run_seed),
            tessel_keysim::reproducer_script(shortest, tessel_keysim::play_and_let_go(shortest))
                .c_str());
        return 1;
    }
    std::printf(
        "%llu streams, %llu input lines (%llu applied): nothing left down, no modifier "
        "set\n",
        static_cast<unsigned long long>(options.streams), static_cast<unsigned long long>(lines),
        static_cast<unsigned long long>(applied));
    return 0;
}
