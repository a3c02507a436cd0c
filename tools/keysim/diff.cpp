#include "diff.h"

#include <algorithm>

namespace tessel_keysim {
namespace {

// Terminal columns of a UTF-8 text: wide (CJK and full-width) characters take two.
std::size_t columns(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t point = c;
        if (length > 1 && i + length <= text.size()) {
            point = c & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k)
                point = (point << 6) | (text[i + k] & 0x3F);
        }
        width += (point >= 0x2E80 && point <= 0xFFEF) ? 2 : 1;
        i += length;
    }
    return width;
}

enum class Op { Same, Expected, Actual };

std::vector<std::pair<Op, std::size_t>> lcs_script(const std::vector<std::string>& a,
                                                   const std::vector<std::string>& b) {
    std::vector<std::vector<std::size_t>> table(a.size() + 1,
                                                std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            table[i][j] =
                a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
        }
    }
    std::vector<std::pair<Op, std::size_t>> script;
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            script.push_back({Op::Same, i});
            ++i;
            ++j;
        } else if (j < b.size() && (i == a.size() || table[i][j + 1] >= table[i + 1][j])) {
            script.push_back({Op::Actual, j++});
        } else {
            script.push_back({Op::Expected, i++});
        }
    }
    return script;
}

}  // namespace

std::string side_by_side_diff(const std::vector<std::string>& expected,
                              const std::vector<std::string>& actual) {
    std::size_t width = 8;
    for (const std::string& line : expected)
        width = std::max(width, columns(line));
    width = std::min<std::size_t>(width, 72);

    std::vector<std::pair<Op, std::size_t>> script = lcs_script(expected, actual);
    std::string out;
    auto row = [&](const std::string& left, char marker, const std::string& right) {
        out += left;
        std::size_t used = columns(left);
        if (used < width) out.append(width - used, ' ');
        out += ' ';
        out += marker;
        if (!right.empty()) {
            out += ' ';
            out += right;
        }
        out += '\n';
    };
    row("expected", ' ', "actual");
    row(std::string(width, '-'), ' ', std::string(width, '-'));
    for (std::size_t k = 0; k < script.size();) {
        if (script[k].first == Op::Same) {
            row(expected[script[k].second], ' ', expected[script[k].second]);
            ++k;
            continue;
        }
        std::vector<std::size_t> gone, added;
        while (k < script.size() && script[k].first != Op::Same) {
            (script[k].first == Op::Expected ? gone : added).push_back(script[k].second);
            ++k;
        }
        std::size_t pairs = std::min(gone.size(), added.size());
        for (std::size_t p = 0; p < pairs; ++p)
            row(expected[gone[p]], '!', actual[added[p]]);
        for (std::size_t p = pairs; p < gone.size(); ++p)
            row(expected[gone[p]], '-', "");
        for (std::size_t p = pairs; p < added.size(); ++p)
            row("", '+', actual[added[p]]);
    }
    return out;
}

}  // namespace tessel_keysim
