// Binary property lists put together object by object, for the shapes no writer makes: nesting
// deeper than any bundle file, and objects shared so often that the tree outgrows the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel_test {

class BinaryPlist {
  public:
    using Ref = std::uint32_t;

    Ref text(const std::string& s) { return add(marker(0x50, s.size()) + s); }
    Ref array(const std::vector<Ref>& items) {
        return add(marker(0xA0, items.size()) + refs(items));
    }
    Ref dict(const std::vector<std::pair<Ref, Ref>>& entries) {
        std::vector<Ref> keys, values;
        for (auto [k, v] : entries)
            keys.push_back(k), values.push_back(v);
        return add(marker(0xD0, entries.size()) + refs(keys) + refs(values));
    }
    // The next object's reference, for a chain built from the top down.
    Ref next() const { return static_cast<Ref>(objects_.size()); }

    std::string bytes(Ref top) const {
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const std::string& o : objects_)
            offsets.push_back(out.size()), out += o;
        std::uint64_t table = out.size();
        for (std::uint64_t at : offsets)
            out += be(at, 4);
        out += std::string(6, '\0') + '\x04' + '\x04';
        return out + be(objects_.size(), 8) + be(top, 8) + be(table, 8);
    }

  private:
    static std::string be(std::uint64_t v, int bytes) {
        std::string out;
        for (int k = bytes - 1; k >= 0; --k)
            out += static_cast<char>(v >> (8 * k) & 0xFF);
        return out;
    }
    static std::string marker(int kind, std::size_t n) {
        if (n < 15) return std::string(1, static_cast<char>(kind | static_cast<int>(n)));
        return std::string(1, static_cast<char>(kind | 0x0F)) + '\x12' + be(n, 4);
    }
    static std::string refs(const std::vector<Ref>& list) {
        std::string out;
        for (Ref r : list)
            out += be(r, 4);
        return out;
    }
    Ref add(std::string object) {
        objects_.push_back(std::move(object));
        return static_cast<Ref>(objects_.size() - 1);
    }

    std::vector<std::string> objects_;
};

// An Info.plist naming `id`, with a chain of `levels` arrays under one of its keys; each array
// holds the next one `width` times (1: nesting `levels` deep; 2: a tree of 2^levels arrays).
inline std::string hostile_info_plist(const std::string& id, int levels, int width) {
    BinaryPlist q;
    auto key = q.text("CFBundleIdentifier");
    auto value = q.text(id);
    auto nested_key = q.text("Nested");
    BinaryPlist::Ref first = q.next() + 1;
    BinaryPlist::Ref top = q.dict({{key, value}, {nested_key, first}});
    for (int i = 0; i < levels; ++i) {
        BinaryPlist::Ref child = q.next() + 1;
        q.array(i + 1 < levels ? std::vector<BinaryPlist::Ref>(width, child)
                               : std::vector<BinaryPlist::Ref>{});
    }
    return q.bytes(top);
}

}  // namespace tessel_test
