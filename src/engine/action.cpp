/*
 * Writes an action as log text by visiting its variant and appending straight to a buffer. The
 * string version goes through the same path, so both give the same text. Appending needs no heap
 * memory until the buffer outgrows its 512 inline characters.
 */
#include "engine/action.h"

#include <fmt/format.h>

namespace tessel_lib::engine {
namespace {

void append_quoted(TextBuffer& out, const std::string& text) {
    out.push_back('"');
    // With a signed char, UTF-8 bytes from 128 up would be negative, fall under the 0x20 test
    // below and be escaped; unsigned, they are copied as they are.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out.append(std::string_view("\\\""));
                break;
            case '\\':
                out.append(std::string_view("\\\\"));
                break;
            case '\n':
                out.append(std::string_view("\\n"));
                break;
            case '\r':
                out.append(std::string_view("\\r"));
                break;
            case '\t':
                out.append(std::string_view("\\t"));
                break;
            case '\0':
                out.append(std::string_view("\\0"));
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// There is one overload per alternative and no catch-all, so a new kind of action does not compile
// until it has a log form here.
struct DebugText {
    TextBuffer& out;
    void operator()(const Action::Key& k) const {
        fmt::format_to(std::back_inserter(out), "Key({}, {})", k.key_code, k.flags);
    }
    void operator()(const Action::App& a) const {
        out.append(std::string_view("App("));
        append_quoted(out, a.path);
        out.push_back(')');
    }
    void operator()(const Action::Nothing&) const { out.append(std::string_view("Nothing")); }
    void operator()(const Action::MissionControl&) const {
        out.append(std::string_view("MissionControl"));
    }
    void operator()(const Action::Lock& l) const {
        out.append(std::string_view("Lock("));
        append_quoted(out, l.act);
        out.push_back(')');
    }
};

}  // namespace

void append_action_debug_text(TextBuffer& out, const Action& action) {
    std::visit(DebugText{out}, action.value);
}

// Keeps a missing action apart from one that does nothing: a null pointer gives None, while
// Action::Nothing gives Some(Nothing).
void append_action_debug_text(TextBuffer& out, const Action* action) {
    if (!action) {
        out.append(std::string_view("None"));
        return;
    }
    out.append(std::string_view("Some("));
    append_action_debug_text(out, *action);
    out.push_back(')');
}

std::string action_debug_text(const Action& action) {
    TextBuffer out;
    append_action_debug_text(out, action);
    return fmt::to_string(out);
}

}  // namespace tessel_lib::engine
