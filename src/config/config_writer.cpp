// Writes a Config as JSON text, compact or pretty, byte for byte the same way every time:
// declared keys in declared order, then `extra` in byte order; `curApp` never.
#include <charconv>

#include "config/config.h"
#include "config/json_text.h"
#include "config/record_schema.h"

namespace tessel_lib::config {

namespace detail {
namespace {

// Builds the text in one buffer by recursion: value() is chosen by the C++ type of what is
// written, json() by the kind a Json holds at run time. Each container keeps its own `first` flag
// for commas, while level_ is shared, so each open() must be matched by one close() or the indent
// of all that follows shifts.
class Writer {
  public:
    explicit Writer(bool pretty) : pretty_(pretty) { out_.reserve(4096); }

    // Moves the buffer out, so a writer serves for one document.
    std::string take() { return std::move(out_); }

    // A `const char*` would land here and print `true`, because pointer to bool beats the
    // conversion to std::string; pass a std::string.
    void value(bool b) { out_ += b ? "true" : "false"; }
    void value(const std::string& text) { append_json_string(out_, text); }
    void value(std::uint64_t n) {
        // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
        // code needs no check.
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, res.ptr);
    }

    template <class T>
    void value(const std::vector<T>& list) {
        open('[');
        bool first = true;
        for (const auto& element : list) {
            next(first);
            value(element);
        }
        close(']', list.empty());
    }

    template <class T>
    void value(const std::map<std::string, T>& map) {
        open('{');
        bool first = true;
        for (const auto& [key, entry] : map) {
            member(first, key);
            value(entry);
        }
        close('}', map.empty());
    }

    template <Record Rec>
    void value(const Rec& record) {
        open('{');
        bool first = true;
        // Indices stop before kWrittenFields<Rec>, so a schema entry at or past that count is not
        // written. `first` goes by reference, which lets the extras below continue the same comma
        // sequence.
        write_fields(record, first, std::make_index_sequence<kWrittenFields<Rec>>{});
        for (const auto& [key, held] : record.extra) {
            member(first, key);
            json(held);
        }
        close('}', false);  // every record has declared keys
    }

    void json(const Json& v) {
        switch (v.type()) {
            case Json::value_t::null:
                out_ += "null";
                return;
            case Json::value_t::boolean:
                value(v.get<bool>());
                return;
            case Json::value_t::number_unsigned:
                value(v.get<std::uint64_t>());
                return;
            case Json::value_t::number_integer: {
                // The longest signed value, -9223372036854775808, takes 20 characters.
                char buf[24];
                const auto res = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
                out_.append(buf, res.ptr);
                return;
            }
            case Json::value_t::number_float:
                append_json_float(out_, v.get<double>());
                return;
            case Json::value_t::string:
                value(v.get_ref<const std::string&>());
                return;
            case Json::value_t::array: {
                const auto& elements = v.get_ref<const Json::array_t&>();
                open('[');
                bool first = true;
                for (const auto& element : elements) {
                    next(first);
                    json(element);
                }
                close(']', elements.empty());
                return;
            }
            case Json::value_t::object: {
                const auto& members = v.get_ref<const Json::object_t&>();
                open('{');
                bool first = true;
                for (const auto& [key, element] : members) {
                    member(first, key);
                    json(element);
                }
                close('}', members.empty());
                return;
            }
            default:
                out_ += "null";
                return;  // binary values have no JSON text
        }
    }

  private:
    // A fold over the comma operator runs strictly left to right, which is what fixes the declared
    // order: key 0, value 0, key 1, value 1 and so on.
    template <class Rec, std::size_t... I>
    void write_fields(const Rec& record, bool& first, std::index_sequence<I...>) {
        ((member(first, std::get<I>(Schema<Rec>::fields).key),
          value(record.*(std::get<I>(Schema<Rec>::fields).member))),
         ...);
    }

    void open(char bracket) {
        out_ += bracket;
        ++level_;
    }

    // The level drops before the line break, so the bracket lines up with the line that opened it.
    // For {"a":[1]} in pretty form, 1 is indented by four spaces and `]` by two. An empty
    // container gets no break and stays `[]` or `{}`.
    void close(char bracket, bool empty) {
        --level_;
        if (pretty_ && !empty) new_line();
        out_ += bracket;
    }

    // Called before an element, not after it, so no trailing comma can arise.
    void next(bool& first) {
        if (!first) out_ += ',';
        first = false;
        if (pretty_) new_line();
    }

    void member(bool& first, std::string_view key) {
        next(first);
        append_json_string(out_, key);
        out_ += pretty_ ? ": " : ":";
    }

    // Two spaces for each open level; at level 0, after the outermost close, there is no indent.
    void new_line() {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(level_) * 2, ' ');
    }

    std::string out_;
    bool pretty_;
    int level_ = 0;
};

}  // namespace
}  // namespace detail

std::string config_to_json(const Config& settings) {
    detail::Writer writer(false);
    writer.value(settings);
    return writer.take();
}

std::string config_to_pretty_json(const Config& settings) {
    detail::Writer writer(true);
    writer.value(settings);
    return writer.take();
}

}  // namespace tessel_lib::config
