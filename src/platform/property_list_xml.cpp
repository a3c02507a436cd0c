// The XML form: <plist> around one value. Nesting is followed to the depth bound and every
// element is counted against the budget; a document type with its own declarations is refused,
// so no entity can expand. Only the top dictionary's texts are kept.
#include <cctype>

#include "platform/property_list_forms.h"

namespace tessel_platform::plist_forms {
namespace {

// What value() found, as far as its callers care: read() insists on a dictionary at the top, and
// entries() keeps a value only when it is text.
enum class Kind { text, dict, other };

// One tag as tag() read it. The name is a view into the reader's text, and attributes are passed
// over without being kept.
struct Tag {
    std::string_view name;
    bool closing = false, empty = false;
};

// A recursive descent over the text with one cursor, `at_`: value() calls entries() or items() for
// a container, and these call value() for what it holds. A failure at any level travels up to
// read(), which then returns none, so texts gathered before it are lost with it. Text and budget
// belong to the caller and must outlive the reader.
class XmlReader {
  public:
    XmlReader(std::string_view text, Budget& budget) : s_(text), budget_(budget) {}

    std::optional<PlistTexts> read() {
        PlistTexts texts;
        if (!skip_misc()) return std::nullopt;
        std::optional<Tag> plist = tag();
        if (!plist || plist->closing || plist->empty || plist->name != "plist" || !skip_misc())
            return std::nullopt;
        std::optional<Kind> kind = value(1, nullptr, &texts);
        // An empty `kind` differs from Kind::dict as well, so this one comparison also catches a
        // malformed value. Blanks and comments may follow the closing tag; other content makes the
        // file unreadable.
        if (kind != Kind::dict || !skip_misc() || !end_tag("plist") || !skip_misc() ||
            at_ != s_.size())
            return std::nullopt;
        return texts;
    }

  private:
    std::string_view rest() const { return s_.substr(at_); }

    bool eat(std::string_view literal) {
        // The cursor stays put on a mismatch, which lets callers try one literal after another.
        if (!rest().starts_with(literal)) return false;
        at_ += literal.size();
        return true;
    }

    bool skip_past(std::string_view end) {
        std::size_t found = s_.find(end, at_);
        if (found == std::string_view::npos) return false;
        at_ = found + end.size();
        return true;
    }

    // Blanks, comments, processing instructions and a document type without declarations.
    bool skip_misc() {
        for (;;) {
            while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_])))
                ++at_;
            if (eat("<?")) {
                if (!skip_past("?>")) return false;
            } else if (eat("<!--")) {
                if (!skip_past("-->")) return false;
            } else if (eat("<!DOCTYPE")) {
                // Declarations would stand in square brackets. Their opening bracket comes before
                // the first '>', even when that '>' ends an inner declaration, so looking only
                // this far finds it.
                std::size_t end = s_.find('>', at_);
                if (end == std::string_view::npos ||
                    s_.substr(at_, end - at_).find('[') != std::string_view::npos)
                    return false;
                at_ = end + 1;
            } else {
                return true;
            }
        }
    }

    std::optional<Tag> tag() {
        if (!eat("<")) return std::nullopt;
        Tag t;
        t.closing = eat("/");
        std::size_t start = at_;
        while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) ||
                                   s_[at_] == '_' || s_[at_] == '-' || s_[at_] == ':'))
            ++at_;
        t.name = s_.substr(start, at_ - start);
        char quote = 0;
        // Runs over the attributes to the closing '>'. Quotes are tracked so that a '>' or '<'
        // inside an attribute value does not count.
        for (; at_ < s_.size(); ++at_) {
            char c = s_[at_];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // In `<true/>` the character just before the '>' is the slash. A quoted value that
                // ends in a slash does not pass for one, as its quote mark stands in between.
                t.empty = s_[at_ - 1] == '/';
                ++at_;
                return t.name.empty() ? std::nullopt : std::optional<Tag>(t);
            } else if (c == '<') {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    bool end_tag(std::string_view name) {
        std::optional<Tag> t = tag();
        return t && t->closing && !t->empty && t->name == name;
    }

    // Expects the cursor on the '&' and leaves it after the ';'.
    bool entity(std::string& out) {
        std::size_t semi = s_.find(';', at_);
        // The limit leaves up to 11 characters between '&' and ';', enough for `#x10FFFF`, and
        // turns away a stray '&' whose next semicolon is far off.
        if (semi == std::string_view::npos || semi - at_ > 12) return false;
        std::string_view name = s_.substr(at_ + 1, semi - at_ - 1);
        at_ = semi + 1;
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [n, c] : kNamed)
            if (name == n) return out += c, true;
        if (name.size() < 2 || name[0] != '#') return false;
        bool hex = name[1] == 'x';
        std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        char32_t code = 0;
        for (char c : digits) {
            // `&#x4A;` gives 4*16 + 10 = 74, the letter J. Setting bit 0x20 turns an upper-case
            // digit into lower case, so one subtraction serves both.
            int v = std::isdigit(static_cast<unsigned char>(c))           ? c - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(c)) ? (c | 0x20) - 'a' + 10
                                                                          : -1;
            if (v < 0) return false;
            code = code * (hex ? 16 : 10) + static_cast<char32_t>(v);
            // Tested after each digit, not at the end: the code is then at most 0x10FFFF before it
            // is multiplied, so 32 bits cannot overflow however many leading digits come.
            if (code > 0x10FFFF) return false;
        }
        append_utf8(out, code);
        return true;
    }

    // Character data up to the next element: entities decoded, sections taken as they stand,
    // comments left out.
    bool text(std::string& out) {
        while (at_ < s_.size()) {
            // Sections and comments also begin with '<', so both must be tried before the plain
            // '<' that ends the text.
            if (eat("<![CDATA[")) {
                std::size_t end = s_.find("]]>", at_);
                if (end == std::string_view::npos) return false;
                out.append(s_.substr(at_, end - at_));
                at_ = end + 3;
            } else if (eat("<!--")) {
                if (!skip_past("-->")) return false;
            } else if (s_[at_] == '<') {
                // The '<' is left in place for end_tag(), which leaf() calls next.
                return true;
            } else if (s_[at_] == '&') {
                if (!entity(out)) return false;
            } else {
                out += s_[at_++];
            }
        }
        // The text ran out before a closing tag.
        return false;
    }

    // The content of a leaf element `t` and its end.
    bool leaf(const Tag& t, std::string& out) { return t.empty || (text(out) && end_tag(t.name)); }

    // One value; its text goes to `text` when it is a string, and when `dict` is set and the
    // value is a dictionary, its texts go there.
    std::optional<Kind> value(std::size_t depth, std::string* text_out, PlistTexts* dict) {
        // Checked before anything is read, so the recursion stops at the bound: the top value has
        // depth 1, and a value at depth 257 fails the file.
        if (depth > kMaxPlistDepth || !budget_.spend()) return std::nullopt;
        std::optional<Tag> t = tag();
        // A closing tag here means that a key has no value, as in `<key>a</key></dict>`.
        if (!t || t->closing) return std::nullopt;
        if (t->name == "dict")
            return entries(*t, depth, dict) ? std::optional(Kind::dict) : std::nullopt;
        if (t->name == "array") return items(*t, depth) ? std::optional(Kind::other) : std::nullopt;
        std::string content;
        if (t->name == "string") {
            if (!leaf(*t, content)) return std::nullopt;
            // Strings that nobody asked for, in arrays and inner dictionaries, are still parsed,
            // since a fault in them must fail the file.
            if (text_out) *text_out = std::move(content);
            return Kind::text;
        }
        static constexpr std::string_view kLeaves[] = {"integer", "real", "date",
                                                       "data",    "true", "false"};
        // The content of these is parsed to find the end tag and then dropped. `<true/>` and
        // `<true></true>` are both accepted.
        for (std::string_view name : kLeaves)
            if (t->name == name)
                return leaf(*t, content) ? std::optional(Kind::other) : std::nullopt;
        return std::nullopt;
    }

    bool entries(const Tag& t, std::size_t depth, PlistTexts* dict) {
        if (t.empty) return true;
        for (;;) {
            if (!skip_misc()) return false;
            // Only peeked at, so that end_tag() can read the whole tag and refuse one of another
            // name, such as `</array>`.
            if (rest().starts_with("</")) return end_tag("dict");
            std::optional<Tag> key_tag = tag();
            // Fresh in each round, so both may be moved into the map.
            std::string key, text;
            if (!key_tag || key_tag->closing || key_tag->name != "key" || !leaf(*key_tag, key) ||
                !skip_misc())
                return false;
            // The last argument is null, so a dictionary inside this one is checked but its texts
            // are not gathered; for it `dict` is null, and it asks for no text either.
            std::optional<Kind> kind = value(depth + 1, dict ? &text : nullptr, nullptr);
            if (!kind) return false;
            if (dict && kind == Kind::text) dict->insert_or_assign(std::move(key), std::move(text));
        }
    }

    bool items(const Tag& t, std::size_t depth) {
        if (t.empty) return true;
        for (;;) {
            if (!skip_misc()) return false;
            if (rest().starts_with("</")) return end_tag("array");
            // Both targets are null: the items are walked for their form and cost, and nothing of
            // them is kept.
            if (!value(depth + 1, nullptr, nullptr)) return false;
        }
    }

    std::string_view s_;
    std::size_t at_ = 0;
    Budget& budget_;
};

}  // namespace

std::optional<PlistTexts> read_xml(std::string_view text, Budget& budget) {
    return XmlReader(text, budget).read();
}

}  // namespace tessel_platform::plist_forms
