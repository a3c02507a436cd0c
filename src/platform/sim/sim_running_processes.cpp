/*
 * Holds a table of processes and answers two command-line tools from it through handlers
 * registered with SimProcesses. Each handler parses its arguments completely before it looks at
 * the table, so a bad argument gives a usage error and no partial output. Matching then runs over
 * a snapshot from processes(), which takes the lock itself; the handlers must therefore not hold
 * the mutex when they call it.
 */
#include "platform/sim/sim_running_processes.h"

#include <algorithm>
#include <regex>

#include <fmt/format.h>

namespace tessel_platform::sim {
namespace {

// Status 2 marks a bad command line, distinct from status 1, which the tools use when nothing
// matched.
ProcessOutput usage(const char* text) {
    return ProcessOutput{.status = 2, .out = {}, .err = std::string(text) + "\n"};
}

// The name stands in for a missing path. Arguments are joined with single spaces and not quoted,
// so an argument containing a space looks like two.
std::string command_line(const RunningProcess& p) {
    std::string line = p.path.empty() ? p.name : p.path;
    for (const auto& a : p.args)
        line += " " + a;
    return line;
}

}  // namespace

SimRunningProcesses::SimRunningProcesses(SimProcesses& processes) : tools_(processes) {
    tools_.on_tool(kPgrepPath, [this](const ProcessRequest& r) { return pgrep(r); });
    tools_.on_tool(kPsPath, [this](const ProcessRequest& r) { return ps(r); });
}

// Both handlers capture this and must be gone before the table is destroyed.
SimRunningProcesses::~SimRunningProcesses() {
    tools_.remove_tool(kPgrepPath);
    tools_.remove_tool(kPsPath);
}

std::int64_t SimRunningProcesses::start(RunningProcess process) {
    std::lock_guard lock(mutex_);
    // Numbering starts at 400, so two processes started with pid 0 on a new table get 400 and 401.
    // An explicit pid is kept as given and does not move the counter.
    if (process.pid == 0) process.pid = next_pid_++;
    processes_.push_back(std::move(process));
    return processes_.back().pid;
}

std::int64_t SimRunningProcesses::start(const std::string& name) {
    return start(RunningProcess{.pid = 0, .name = name, .path = {}, .args = {}});
}

bool SimRunningProcesses::stop(std::int64_t pid) {
    std::lock_guard lock(mutex_);
    return std::erase_if(processes_, [&](const RunningProcess& p) { return p.pid == pid; }) > 0;
}

std::size_t SimRunningProcesses::stop_named(const std::string& name) {
    std::lock_guard lock(mutex_);
    return std::erase_if(processes_, [&](const RunningProcess& p) { return p.name == name; });
}

std::vector<RunningProcess> SimRunningProcesses::processes() const {
    std::lock_guard lock(mutex_);
    return processes_;
}

ProcessOutput SimRunningProcesses::pgrep(const ProcessRequest& request) const {
    bool exact = false, full = false, quiet = false, list = false, icase = false;
    std::optional<std::string> pattern;
    for (const auto& arg : request.args) {
        // Options count only before the pattern and may be combined, as in -fl. A lone - is taken
        // as the pattern, and any argument after the pattern is a usage error.
        if (arg.size() > 1 && arg[0] == '-' && !pattern) {
            for (char c : arg.substr(1)) {
                switch (c) {
                    case 'x':
                        exact = true;
                        break;
                    case 'f':
                        full = true;
                        break;
                    case 'q':
                        quiet = true;
                        break;
                    case 'l':
                        list = true;
                        break;
                    case 'i':
                        icase = true;
                        break;
                    default:
                        return usage("usage: pgrep [-filqx] pattern");
                }
            }
        } else if (!pattern) {
            pattern = arg;
        } else {
            return usage("usage: pgrep [-filqx] pattern");
        }
    }
    if (!pattern) return usage("usage: pgrep [-filqx] pattern");
    // The empty flag value adds nothing, so matching is case-sensitive unless -i was given.
    auto flags = std::regex::extended | (icase ? std::regex::icase : std::regex::flag_type{});
    std::regex re;
    try {
        re = std::regex(*pattern, flags);
    } catch (const std::regex_error&) {
        return usage("pgrep: Cannot compile regular expression");
    }
    std::string out;
    bool found = false;
    for (const auto& p : processes()) {
        std::string subject = full ? command_line(p) : p.name;
        // With -x the expression must cover the whole subject: Find matches Finder by search but
        // not exactly. Combined with -f, it must cover the whole command line.
        bool hit = exact ? std::regex_match(subject, re) : std::regex_search(subject, re);
        if (!hit) continue;
        found = true;
        // With -q the result is carried by the status alone. With -l the subject follows the pid,
        // so -f also makes the listing show the full command line.
        if (!quiet)
            out += list ? fmt::format("{} {}\n", p.pid, subject) : fmt::format("{}\n", p.pid);
    }
    return ProcessOutput{.status = found ? 0 : 1, .out = out, .err = {}};
}

ProcessOutput SimRunningProcesses::ps(const ProcessRequest& request) const {
    std::vector<std::string> columns;
    std::optional<std::int64_t> only_pid;
    const auto& args = request.args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.empty() || arg[0] != '-') return usage("usage: ps [-ax] [-o fmt] [-p pid]");
        // Letters are read one by one so that options can be joined: in -axo pid=,comm= the a and
        // x are skipped, and o takes the next argument as its value.
        for (std::size_t j = 1; j < arg.size(); ++j) {
            char c = arg[j];
            if (c == 'a' || c == 'x') continue;
            if (c != 'o' && c != 'p') return usage("usage: ps [-ax] [-o fmt] [-p pid]");
            // The option's value is the rest of this argument or the next argument.
            std::string value = arg.substr(j + 1);
            if (value.empty()) {
                // Advancing the outer index consumes the value, so it is not parsed as an option
                // afterwards.
                if (++i >= args.size()) return usage("usage: ps [-ax] [-o fmt] [-p pid]");
                value = args[i];
            }
            if (c == 'p') {
                try {
                    only_pid = std::stoll(value);
                } catch (...) {
                    return usage("ps: illegal process id");
                }
            } else {
                std::size_t start = 0;
                // Splits at commas. For pid=,comm= (10 characters) the first piece ends at 4 and
                // the second at 10, then start becomes 11 and the loop stops. Since start may
                // equal the size, a trailing comma yields an empty name, which is rejected.
                while (start <= value.size()) {
                    auto end = value.find(',', start);
                    if (end == std::string::npos) end = value.size();
                    std::string col = value.substr(start, end - start);
                    if (!col.empty() && col.back() == '=') col.pop_back();
                    if (col != "pid" && col != "comm" && col != "args") {
                        return usage("ps: unknown keyword");
                    }
                    // Columns add up over several -o options, in the order given.
                    columns.push_back(col);
                    start = end + 1;
                }
            }
            // The rest of this argument was the option's value, so its letters must not be read as
            // options.
            break;
        }
    }
    if (columns.empty()) columns = {"pid", "comm"};
    std::string out;
    bool found = false;
    for (const auto& p : processes()) {
        if (only_pid && p.pid != *only_pid) continue;
        found = true;
        std::string line;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c) line += ' ';
            // The pid is right-aligned to five characters, so 400 is printed with two leading
            // spaces; readers of this output have to skip them.
            if (columns[c] == "pid") line += fmt::format("{:>5}", p.pid);
            if (columns[c] == "comm") line += p.path.empty() ? p.name : p.path;
            if (columns[c] == "args") line += command_line(p);
        }
        out += line + "\n";
    }
    // Only a -p that finds no process gives status 1; listing an empty table succeeds.
    return ProcessOutput{.status = (only_pid && !found) ? 1 : 0, .out = out, .err = {}};
}

}  // namespace tessel_platform::sim
