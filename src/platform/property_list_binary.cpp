// The binary form: a header, the objects, a table of their offsets and a trailer. Every
// object reachable from the top is checked once per reference to it, within the depth bound
// and the budget, so neither a cycle, deep nesting nor shared references can run away; only the
// top dictionary's texts are decoded.
#include <cstdint>

#include "platform/property_list_forms.h"

namespace tessel_platform::plist_forms {
namespace {

constexpr std::size_t kHeaderBytes = 8, kTrailerBytes = 32;

class BinaryReader {
  public:
    BinaryReader(std::string_view data, Budget& budget) : d_(data), budget_(budget) {}

    std::optional<PlistTexts> read() {
        if (!read_trailer() || !check(top_, 1)) return std::nullopt;
        return top_texts();
    }

  private:
    std::uint64_t be(std::size_t at, std::size_t bytes) const {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < bytes; ++k)
            v = v << 8 | static_cast<unsigned char>(d_[at + k]);
        return v;
    }

    bool read_trailer() {
        if (d_.size() < kHeaderBytes + kTrailerBytes + 1) return false;
        const std::size_t t = d_.size() - kTrailerBytes;
        offset_size_ = static_cast<unsigned char>(d_[t + 6]);
        ref_size_ = static_cast<unsigned char>(d_[t + 7]);
        count_ = be(t + 8, 8);
        top_ = be(t + 16, 8);
        table_ = be(t + 24, 8);
        if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8) return false;
        if (count_ == 0 || top_ >= count_ || table_ < kHeaderBytes + 1 || table_ > t) return false;
        return count_ <= (t - table_) / offset_size_;
    }

    // Where object `ref` starts; objects lie between the header and the offset table.
    std::optional<std::size_t> offset_of(std::uint64_t ref) const {
        if (ref >= count_) return std::nullopt;
        std::uint64_t at = be(table_ + ref * offset_size_, offset_size_);
        if (at < kHeaderBytes || at >= table_) return std::nullopt;
        return static_cast<std::size_t>(at);
    }

    // The count held by marker `m` at `at`: its low half, or an integer object after it.
    // `at` ends after the marker and that integer.
    std::optional<std::uint64_t> count_at(unsigned char m, std::size_t& at) const {
        ++at;
        if ((m & 0x0F) != 0x0F) return m & 0x0F;
        if (at >= table_) return std::nullopt;
        unsigned char im = static_cast<unsigned char>(d_[at]);
        if ((im & 0xF0) != 0x10 || (im & 0x0F) > 3) return std::nullopt;
        std::size_t bytes = std::size_t{1} << (im & 0x0F);
        if (table_ - at - 1 < bytes) return std::nullopt;
        std::uint64_t n = be(at + 1, bytes);
        at += 1 + bytes;
        return n;
    }

    // Whether `n` items of `size` bytes fit between `at` and the offset table.
    bool fits(std::size_t at, std::uint64_t n, std::size_t size) const {
        return at <= table_ && n <= (table_ - at) / size;
    }

    bool check(std::uint64_t ref, std::size_t depth) {
        if (depth > kMaxPlistDepth || !budget_.spend()) return false;
        std::optional<std::size_t> start = offset_of(ref);
        if (!start) return false;
        std::size_t at = *start;
        const unsigned char m = static_cast<unsigned char>(d_[at]);
        const unsigned low = m & 0x0F;
        switch (m >> 4) {
            case 0x0:
                return m == 0x00 || m == 0x08 || m == 0x09 || m == 0x0F;
            case 0x1:
                return low <= 4 && fits(at + 1, 1, std::size_t{1} << low);
            case 0x2:
                return (low == 2 || low == 3) && fits(at + 1, 1, std::size_t{1} << low);
            case 0x3:
                return m == 0x33 && fits(at + 1, 1, 8);
            case 0x4:
            case 0x5:
            case 0x6: {
                std::optional<std::uint64_t> n = count_at(m, at);
                return n && fits(at, *n, (m >> 4) == 0x6 ? 2 : 1);
            }
            case 0x8:
                return fits(at + 1, 1, low + 1);
            case 0xA:
            case 0xC:
            case 0xD: {
                std::optional<std::uint64_t> n = count_at(m, at);
                std::uint64_t refs = (m >> 4) == 0xD ? 2 : 1;
                if (!n || *n > table_ || !fits(at, *n * refs, ref_size_)) return false;
                for (std::uint64_t i = 0; i < *n * refs; ++i)
                    if (!check(be(at + i * ref_size_, ref_size_), depth + 1)) return false;
                return true;
            }
            default:
                return false;
        }
    }

    // The text of a string object (checked before); none for any other kind.
    std::optional<std::string> text_of(std::uint64_t ref) const {
        std::size_t at = *offset_of(ref);
        const unsigned char m = static_cast<unsigned char>(d_[at]);
        if ((m >> 4) != 0x5 && (m >> 4) != 0x6) return std::nullopt;
        std::uint64_t n = *count_at(m, at);
        if ((m >> 4) == 0x5) return std::string(d_.substr(at, n));
        return utf8_of_utf16(d_.substr(at, n * 2), true);
    }

    std::optional<PlistTexts> top_texts() {
        std::size_t at = *offset_of(top_);
        const unsigned char m = static_cast<unsigned char>(d_[at]);
        if ((m >> 4) != 0xD) return std::nullopt;
        std::uint64_t n = *count_at(m, at);
        PlistTexts texts;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::optional<std::string> key = text_of(be(at + i * ref_size_, ref_size_));
            if (!key || !budget_.spend_bytes(key->size())) return std::nullopt;
            std::optional<std::string> value = text_of(be(at + (n + i) * ref_size_, ref_size_));
            if (!value) continue;
            if (!budget_.spend_bytes(value->size())) return std::nullopt;
            texts.insert_or_assign(std::move(*key), std::move(*value));
        }
        return texts;
    }

    std::string_view d_;
    Budget& budget_;
    unsigned offset_size_ = 0, ref_size_ = 0;
    std::uint64_t count_ = 0, top_ = 0, table_ = 0;
};

}  // namespace

std::optional<PlistTexts> read_binary(std::string_view data, Budget& budget) {
    return BinaryReader(data, budget).read();
}

}  // namespace tessel_platform::plist_forms
