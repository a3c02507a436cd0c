// Build-time packer of the page set: compresses every file of the page build with Brotli and
// writes a C++ source with the table (absolute page path -> compressed bytes), the CSP digests
// of the documents' inline scripts, the 32 x 32 RGBA window icon and the development tree's
// resource folder.
//
//   tessel_pack_pages <pages folder> <icon .png or -> <resource folder> <output .cpp>
#include <brotli/encode.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// SHA-256 (FIPS 180-4); only for the digests that the page set carries.
std::array<std::uint8_t, 32> sha256(std::string_view data) {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string msg(data);
    std::uint64_t bits = std::uint64_t(data.size()) * 8;
    msg += char(0x80);
    while (msg.size() % 64 != 56)
        msg += char(0);
    for (int i = 7; i >= 0; --i)
        msg += char((bits >> (i * 8)) & 0xff);
    auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t off = 0; off < msg.size(); off += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(std::uint8_t(msg[off + 4 * i])) << 24 |
                   std::uint32_t(std::uint8_t(msg[off + 4 * i + 1])) << 16 |
                   std::uint32_t(std::uint8_t(msg[off + 4 * i + 2])) << 8 |
                   std::uint32_t(std::uint8_t(msg[off + 4 * i + 3]));
        for (int i = 16; i < 64; ++i) {
            std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6],
                      hh = h[7];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t t1 =
                hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            std::uint32_t t2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
    std::array<std::uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = std::uint8_t(h[i] >> (24 - 8 * j));
    return out;
}

std::string base64(const std::uint8_t* p, std::size_t n) {
    static constexpr char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < n; i += 3) {
        std::uint32_t v = std::uint32_t(p[i]) << 16;
        if (i + 1 < n) v |= std::uint32_t(p[i + 1]) << 8;
        if (i + 2 < n) v |= p[i + 2];
        out += t[(v >> 18) & 63];
        out += t[(v >> 12) & 63];
        out += i + 1 < n ? t[(v >> 6) & 63] : '=';
        out += i + 2 < n ? t[v & 63] : '=';
    }
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Contents of <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    std::string low = lower(html);
    std::size_t at = 0;
    while ((at = low.find("<script", at)) != std::string::npos) {
        std::size_t tag_end = low.find('>', at);
        if (tag_end == std::string::npos) break;
        std::string tag = low.substr(at, tag_end - at);
        std::size_t close = low.find("</script", tag_end);
        if (close == std::string::npos) break;
        bool has_src = tag.find(" src=") != std::string::npos ||
                       tag.find("\tsrc=") != std::string::npos ||
                       tag.find("\nsrc=") != std::string::npos;
        if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        at = close;
    }
    return out;
}

std::string compress(const std::string& data, bool text) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) size = data.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                               text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        std::cerr << "pack_pages: brotli compression failed\n";
        std::exit(1);
    }
    out.resize(size);
    return out;
}

// RGBA of a 32 x 32 PNG, or transparent pixels when there is no icon file.
std::vector<std::uint8_t> icon_rgba(const std::string& path) {
    std::vector<std::uint8_t> rgba(32 * 32 * 4, 0);
    if (path == "-" || !fs::exists(path)) return rgba;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(s) != 32 ||
        cairo_image_surface_get_height(s) != 32) {
        std::cerr << "pack_pages: " << path << " is not a readable 32 x 32 PNG\n";
        std::exit(1);
    }
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            std::uint32_t px;
            std::memcpy(&px, data + y * stride + x * 4, 4);
            std::uint8_t a = px >> 24;
            auto un = [a](std::uint32_t c) { return std::uint8_t(a ? (c * 255 + a / 2) / a : 0); };
            std::uint8_t* o = &rgba[(y * 32 + x) * 4];
            o[0] = un((px >> 16) & 0xff);
            o[1] = un((px >> 8) & 0xff);
            o[2] = un(px & 0xff);
            o[3] = a;
        }
    }
    cairo_surface_destroy(s);
    return rgba;
}

void write_bytes(std::ostream& out, std::string_view name, std::string_view bytes) {
    out << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 20 == 0) out << "\n   ";
        out << ' ' << unsigned(std::uint8_t(bytes[i])) << ',';
    }
    if (bytes.empty()) out << "0";
    out << "\n};\n";
}

std::string cxx_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr
            << "usage: tessel_pack_pages <pages folder> <icon.png|-> <resource folder> <out.cpp>\n";
        return 2;
    }
    fs::path root = argv[1];
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::cerr << "pack_pages: no files in " << root << "\n";
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by tessel_pack_pages from " << root.filename().string()
        << "; do not edit.\n"
        << "#include \"context/app_context.h\"\n#include \"context/generated.h\"\n"
        << "#include \"context/page_set.h\"\n\nnamespace tessel_context {\n\nnamespace {\n\n";
    std::vector<std::string> entries;
    std::vector<std::string> digests;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string data = read_file(files[i]);
        std::string rel = (fs::path("/") / fs::relative(files[i], root)).generic_string();
        std::string ext = lower(files[i].extension().string());
        bool text =
            ext == ".html" || ext == ".js" || ext == ".css" || ext == ".json" || ext == ".svg";
        if (ext == ".html")
            for (const auto& script : inline_scripts(data)) {
                auto d = sha256(script);
                digests.push_back("'sha256-" + base64(d.data(), d.size()) + "'");
            }
        std::string name = "kPage" + std::to_string(i);
        write_bytes(out, name, compress(data, text));
        std::string entry = "{";
        entry += cxx_string(rel);
        entry += ", " + name + ", " + std::to_string(data.size()) + "}";
        entries.push_back(std::move(entry));
    }
    auto icon = icon_rgba(argv[2]);
    write_bytes(out, "kIcon",
                std::string_view(reinterpret_cast<const char*>(icon.data()), icon.size()));
    out << "\n}  // namespace\n\nPageSet built_in_page_set() {\n    return PageSet(\n        {\n";
    for (const auto& e : entries)
        out << "            " << e << ",\n";
    out << "        },\n        {\n";
    for (const auto& d : digests)
        out << "            " << cxx_string(d) << ",\n";
    out << "        });\n}\n\n"
        << "std::span<const std::uint8_t> built_in_window_icon() { return kIcon; }\n\n"
        << "const char* development_resource_dir() { return "
        << cxx_string(fs::absolute(argv[3]).lexically_normal().string()) << "; }\n\n"
        << "}  // namespace tessel_context\n";

    // Rewritten only on change, so an unchanged page build compiles nothing again.
    fs::path target = argv[4];
    std::string text = out.str();
    if (fs::exists(target) && read_file(target) == text) return 0;
    std::ofstream(target, std::ios::binary) << text;
    return 0;
}
