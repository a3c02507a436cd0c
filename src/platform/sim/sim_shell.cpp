/*
 * Simulates a small shell and a property-list converter as tools registered on a SimProcesses. A
 * command line is cut into stages, each stage into words, and the stages run in order through that
 * same SimProcesses, the output of one becoming the input of the next. The converter parses XML
 * with libplist and walks the tree recursively to build JSON. Both tools stay registered for
 * exactly the lifetime of the SimShell, because the shell's handler captures it.
 */
#include "platform/sim/sim_shell.h"

#include <plist/plist.h>

#include <memory>
#include <sstream>
#include <vector>

namespace tessel_platform::sim {

namespace {

using nlohmann::json;

// Recurses into arrays and dictionaries, copying values, so the result does not depend on the
// tree. Node types without a case, such as dates and binary data, become JSON null rather than
// failing the conversion.
json json_of_node(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return b != 0;
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Property lists keep integers signed; the reader hands them out unsigned.
            return static_cast<std::int64_t>(u);
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return d;
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            json out = text ? std::string(text) : std::string();
            // libplist allocates the string for the caller, so it is freed once copied.
            std::free(text);
            return out;
        }
        case PLIST_ARRAY: {
            json out = json::array();
            for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i)
                out.push_back(json_of_node(plist_array_get_item(node, i)));
            return out;
        }
        case PLIST_DICT: {
            json out = json::object();
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                // A null key marks the end of the dictionary. The key is a copy to free, while the
                // value still belongs to the dictionary and must not be freed here.
                if (!key) break;
                out[key] = json_of_node(value);
                std::free(key);
            }
            std::free(it);
            return out;
        }
        default:
            return nullptr;
    }
}

std::vector<std::string> words_of(const std::string& stage) {
    std::vector<std::string> words;
    std::istringstream in(stage);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::vector<std::string> stages_of(const std::string& line) {
    std::vector<std::string> stages;
    std::size_t start = 0;
    // For "/bin/a -x | /bin/b", bar is 9, so the first stage is the nine characters before it and
    // the next search starts at 12. A bar without a blank on both sides does not split.
    for (std::size_t bar; (bar = line.find(" | ", start)) != std::string::npos; start = bar + 3)
        stages.push_back(line.substr(start, bar - start));
    stages.push_back(line.substr(start));
    return stages;
}

ProcessOutput plutil(const ProcessRequest& request) {
    const std::vector<std::string> to_json{"-convert", "json", "-o", "-", "-"};
    // The arguments must match in number and order; an equivalent reordering is refused.
    if (request.args != to_json) return {1, "", "plutil: unsupported arguments\n"};
    auto value = json_of_plist_xml(request.input.value_or(""));
    if (!value) return {1, "", "<stdin>: Property List error: Unexpected character\n"};
    return {0, value->dump(), ""};
}

}  // namespace

std::optional<json> json_of_plist_xml(const std::string& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
    if (!root) return std::nullopt;
    json out = json_of_node(root);
    plist_free(root);
    return out;
}

SimShell::SimShell(SimProcesses& processes) : processes_(processes) {
    processes_.on_tool(kShPath, [this](const ProcessRequest& r) { return run_line(r); });
    processes_.on_tool(kPlutilPath, plutil);
}

SimShell::~SimShell() {
    processes_.remove_tool(kShPath);
    processes_.remove_tool(kPlutilPath);
}

ProcessOutput SimShell::run_line(const ProcessRequest& request) {
    if (request.args.size() != 2 || request.args[0] != "-c") return {2, "", "sh: usage\n"};
    ProcessOutput last;
    std::optional<std::string> input = request.input;
    for (const std::string& stage : stages_of(request.args[1])) {
        auto words = words_of(stage);
        // A blank stage, as between two adjacent separators, stops the line here, after earlier
        // stages have already run.
        if (words.empty()) return {2, "", "sh: syntax error\n"};
        ProcessRequest step{words.front(), {words.begin() + 1, words.end()}, input, {}};
        auto ran = processes_.run(step);
        if (!ran) return {127, "", "sh: " + words.front() + ": command not found\n"};
        // A failing stage does not stop the pipeline: its output still feeds the next one, and its
        // status and error text are overwritten. Only a tool that cannot be run ends the line
        // early, with 127.
        last = *ran;
        input = last.out;
    }
    return last;
}

}  // namespace tessel_platform::sim
