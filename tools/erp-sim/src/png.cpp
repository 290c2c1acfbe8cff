/*
 * Draws a 160 by 160 picture from the product id alone and encodes it as a PNG in memory. The
 * pixels are first gathered as raw rows, then compressed by zlib in one call and wrapped in chunks
 * with length and checksum. Nothing is kept between calls, so an id gets the same pixels each
 * time.
 */
#include "png.h"

#include <cmath>
#include <stdexcept>
#include <vector>
#include <zlib.h>

namespace sim {

namespace {

// PNG stores integers with the highest byte first, whatever the byte order of the machine.
void put32(std::string& out, uint32_t v) {
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

// The checksum covers type and data but not the length. type must have four characters.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

struct Rgb {
    double r, g, b;
};

// t = 0 gives a and t = 1 gives b; t is not clamped here.
Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

} // namespace

std::string productPng(int64_t productId) {
    static const Rgb palette[] = {{231, 111, 81}, {42, 157, 143}, {233, 196, 106}, {38, 70, 83},
                                  {244, 162, 97}, {106, 76, 147}, {25, 130, 196},  {138, 201, 38},
                                  {255, 89, 94},  {255, 202, 58}};
    const int w = 160, h = 160;
    // Id 23 takes base 3 and accent (2 + 3) % 10 = 5. The pairs repeat after 100 ids.
    const Rgb base = palette[uint64_t(productId) % 10];
    const Rgb accent = palette[(uint64_t(productId) / 10 + 3) % 10];
    const Rgb white{250, 250, 247};
    std::string raw;
    raw.reserve(size_t(h) * (1 + size_t(w) * 3));
    for (int y = 0; y < h; ++y) {
        // Each row starts with its filter type, 0 for unfiltered, which makes 481 bytes a row.
        raw.push_back('\0');
        for (int x = 0; x < w; ++x) {
            Rgb c = mix(white, base, 0.25 + 0.35 * double(y) / h);
            const double dx = x - w / 2.0, dy = y - h / 2.0 + 6;
            const double r = std::sqrt(dx * dx + dy * dy);
            // Plain base up to radius 30, then a fade to the accent: radius 38 gives 0.5. max()
            // stops t from going negative.
            if (r < 46)
                c = mix(base, accent, std::max(0.0, (r - 30) / 16));
            if (r >= 46 && r < 50)
                c = white;
            if (y > h - 22)
                c = mix(accent, base, 0.3);
            raw.push_back(char(std::lround(c.r)));
            raw.push_back(char(std::lround(c.g)));
            raw.push_back(char(std::lround(c.b)));
        }
    }
    // size goes in as the worst-case capacity and comes back as the real length, hence the resize.
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 6) != Z_OK)
        throw std::runtime_error("zlib failed");
    packed.resize(size);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

} // namespace sim
