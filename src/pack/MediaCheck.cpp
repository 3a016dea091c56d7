/*
 * Works out picture sizes by parsing PNG, GIF, BMP and JPEG headers by hand, and recognises videos
 * by their leading signature. imageSize picks one parser by extension, and each parser tests the
 * length before it reads, answering none for a header it cannot follow. imageProblem turns that
 * answer into a text or applies the size limits, while videoProblem compares signatures only. The
 * functions keep no state, so they can be called in any order.
 */
#include "pack/MediaCheck.h"

#include <algorithm>

namespace {

// Both limits must hold: 8,000 × 5,000 is exactly 40,000,000 pixels and passes, while 8,192 ×
// 8,192 fits the sides but has 67,108,864 pixels.
constexpr std::int64_t maxSide = 8192;
constexpr std::int64_t maxPixels = 40000000;

using Size = std::pair<std::int64_t, std::int64_t>;

// The cast keeps bytes from 0x80 up positive where char is signed; otherwise sign bits would spill
// into the shifted sums.
unsigned byteAt(std::string_view d, std::size_t i) { return static_cast<unsigned char>(d[i]); }

// Callers check the bounds before every read.
std::uint32_t be32(std::string_view d, std::size_t i) {
    return (std::uint32_t(byteAt(d, i)) << 24) | (std::uint32_t(byteAt(d, i + 1)) << 16) |
           (std::uint32_t(byteAt(d, i + 2)) << 8) | std::uint32_t(byteAt(d, i + 3));
}

std::int32_t le32s(std::string_view d, std::size_t i) {
    const std::uint32_t u = std::uint32_t(byteAt(d, i)) | (std::uint32_t(byteAt(d, i + 1)) << 8) |
                            (std::uint32_t(byteAt(d, i + 2)) << 16) | (std::uint32_t(byteAt(d, i + 3)) << 24);
    return static_cast<std::int32_t>(u);
}

std::uint32_t le32(std::string_view d, std::size_t i) { return static_cast<std::uint32_t>(le32s(d, i)); }
std::uint16_t le16(std::string_view d, std::size_t i) { return static_cast<std::uint16_t>(byteAt(d, i) | (byteAt(d, i + 1) << 8)); }
std::uint16_t be16(std::string_view d, std::size_t i) { return static_cast<std::uint16_t>((byteAt(d, i) << 8) | byteAt(d, i + 1)); }

// Widened to 64 bits first, so that the most negative value has a size too.
std::int64_t magnitude(std::int32_t v) {
    const std::int64_t w = v;
    return w < 0 ? -w : w;
}

std::optional<Size> pngSize(std::string_view d) {
    if (d.size() < 24) return std::nullopt;
    if (d.substr(0, 8) != std::string_view("\x89PNG\r\n\x1A\n", 8) || d.substr(12, 4) != "IHDR") return std::nullopt;
    return Size{be32(d, 16), be32(d, 20)};
}

// Takes the larger of screen and first frame for each side, since a frame may exceed the declared
// screen. Data that ends early still gives the screen size.
std::optional<Size> gifSize(std::string_view d) {
    if (d.size() < 13 || d.substr(0, 3) != "GIF") return std::nullopt;
    const Size screen{le16(d, 6), le16(d, 8)};
    const unsigned flags = byteAt(d, 10);
    std::size_t i = 13;
    if (flags & 0x80) {
        // The low three bits n mean a colour table of 3 × 2^(n+1) bytes: n = 7 gives 768, so the
        // blocks begin at 781.
        i = 13 + 3 * (std::size_t(1) << ((flags & 7) + 1));
        if (i >= d.size()) return screen;
    } else if (d.size() == 13) {
        return screen;
    }
    while (i < d.size() && d[i] == '!') {
        // Passes the '!' and its label, then length-prefixed sub-blocks up to a zero length. A
        // length may carry i past the end, which the next round catches before reading.
        i += 2;
        while (true) {
            if (i >= d.size()) return screen;
            const std::size_t len = byteAt(d, i);
            ++i;
            if (len == 0) break;
            i += len;
        }
    }
    if (i < d.size() && d[i] == ',' && i + 9 < d.size()) {
        const std::int64_t w = le16(d, i + 5);
        const std::int64_t h = le16(d, i + 7);
        return Size{std::max(screen.first, w), std::max(screen.second, h)};
    }
    return screen;
}

std::optional<Size> bmpSize(std::string_view d) {
    if (d.size() < 26 || d.substr(0, 2) != "BM") return std::nullopt;
    const std::uint32_t header = le32(d, 14);
    if (header == 12) return Size{le16(d, 18), le16(d, 20)};
    // A negative height marks rows stored top-down, so only its magnitude is the size.
    if (header >= 40) return Size{magnitude(le32s(d, 18)), magnitude(le32s(d, 22))};
    return std::nullopt;
}

std::optional<Size> jpegSize(std::string_view d) {
    if (d.size() < 4 || byteAt(d, 0) != 0xFF || byteAt(d, 1) != 0xD8) return std::nullopt;
    std::size_t i = 2;
    while (i + 9 < d.size()) {
        if (byteAt(d, i) != 0xFF) return std::nullopt;
        const unsigned m = byteAt(d, i + 1);
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            i += 2;
        } else if (m == 0xFF) {
            // Extra 0xFF bytes are padding; a single step lets the last one start the marker.
            i += 1;
        } else {
            const std::size_t length = be16(d, i + 2);
            if (length < 2) return std::nullopt;
            // Frame headers lie within 0xC0 to 0xCF, but C4, C8 and CC are no frames. Height is
            // stored before width, hence the swapped offsets.
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
                return Size{be16(d, i + 7), be16(d, i + 5)};
            if (m == 0xDA) return std::nullopt;
            i += 2 + length;
        }
    }
    return std::nullopt;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool at(std::string_view d, std::size_t p, std::string_view sig) { return p + sig.size() <= d.size() && d.substr(p, sig.size()) == sig; }

}  // namespace

namespace MediaCheck {

std::optional<std::pair<std::int64_t, std::int64_t>> imageSize(std::string_view data, std::string_view ext) {
    if (ext == "png") return pngSize(data);
    if (ext == "gif") return gifSize(data);
    if (ext == "bmp") return bmpSize(data);
    if (ext == "jpg" || ext == "jpeg") return jpegSize(data);
    return std::nullopt;
}

std::optional<std::string> imageProblem(std::string_view data, std::string_view ext) {
    const auto size = imageSize(data, ext);
    if (!size) return "not a readable " + upper(ext) + " image";
    const auto [w, h] = *size;
    if (w < 1 || h < 1) return "image has no size";
    // Both sides are at most 8,192 before they are multiplied.
    if (w <= maxSide && h <= maxSide && w * h <= maxPixels) return std::nullopt;
    return "image " + std::to_string(w) + " \u00D7 " + std::to_string(h) + " is too large";
}

std::optional<std::string> videoProblem(std::string_view data, std::string_view ext) {
    const std::string_view d = data.substr(0, std::min<std::size_t>(data.size(), 16));
    if (ext == "avi") {
        if (at(d, 0, "RIFF") && at(d, 8, "AVI ")) return std::nullopt;
        return "not an AVI video";
    }
    if (ext == "mp4") {
        if (at(d, 4, "ftyp")) return std::nullopt;
        return "not an MP4 video";
    }
    if (ext == "mpg" || ext == "mpeg") {
        // The explicit length is needed because the signature starts with a zero byte; a plain
        // literal would end there and match any data.
        if (at(d, 0, std::string_view("\x00\x00\x01\xBA", 4)) || at(d, 0, std::string_view("\x00\x00\x01\xB3", 4)))
            return std::nullopt;
        return "not an MPEG video";
    }
    return std::nullopt;
}

}  // namespace MediaCheck
