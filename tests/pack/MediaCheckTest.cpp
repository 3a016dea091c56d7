/*
 * Builds small image and video headers byte by byte and checks what MediaCheck makes of them: the
 * pixel size, or the text of the problem. Byte writers for both byte orders feed the PNG, GIF, BMP
 * and JPEG builders, and the table rows then cut, splice or extend their output to reach one edge
 * each. A loop below each table runs its rows through a single function, with the row's label
 * printed on a mismatch. The tests share only constant strings, so they can run in any order.
 */
#include "pack/MediaCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using Size = std::pair<std::int64_t, std::int64_t>;

// PNG and JPEG store the high byte first: 600 (0x0258) becomes 02 58. The braces make a string of
// exactly two chars, so zero bytes are kept.
std::string be16(std::uint16_t v) { return {char(v >> 8), char(v & 0xFF)}; }
std::string be32(std::uint32_t v) { return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)}; }
// GIF and BMP store the low byte first: 640 (0x0280) becomes 80 02.
std::string le16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string le32(std::uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)}; }
// Takes unsigned values so that bytes above 0x7F can be listed without a narrowing error where
// char is signed; zeros count as ordinary bytes.
std::string bytes(std::initializer_list<unsigned> list) {
    std::string out;
    for (unsigned b : list) out.push_back(static_cast<char>(b));
    return out;
}

const std::string pngSignature = bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});

// The chunk length 13 covers two sides of four bytes and the five bytes after them. The height
// ends at byte 24 (8 + 4 + 4 + 4 + 4), which is why the table cuts at 24 and at 23. No checksum
// follows.
std::string png(std::uint32_t w, std::uint32_t h) { return pngSignature + be32(13) + "IHDR" + be32(w) + be32(h) + bytes({8, 6, 0, 0, 0}); }

// A GIF header: logical screen w × h, flags, then `rest`.
std::string gif(std::uint16_t w, std::uint16_t h, unsigned flags, const std::string& rest = "") {
    // These 13 bytes come before anything in `rest`. Flag 0x80 announces a colour table of 3 ×
    // 2^(n+1) bytes, n being the low three bits: 0x81 needs the 12 bytes its row supplies, 0x87
    // needs 768 and gets only 100.
    return "GIF89a" + le16(w) + le16(h) + bytes({flags, 0, 0}) + rest;
}

// The descriptor is ten bytes: the comma, left, top, width, height and a flags byte. Cutting it to
// nine keeps both sides but loses the flags, and the table then expects the image to be ignored.
std::string gifImage(std::uint16_t w, std::uint16_t h) { return "," + le16(0) + le16(0) + le16(w) + le16(h) + bytes({0, 2}); }

std::string bmp(std::uint32_t headerSize, const std::string& dims) {
    std::string b = "BM" + le32(0) + le32(0) + le32(54) + le32(headerSize) + dims;
    // The sides start at offset 18. Two 16-bit sides end at 22 and two 32-bit ones at 26, so the
    // short form is padded to the same length; a row cut to 25 bytes expects no size.
    if (b.size() < 26) b.resize(26, '\0');
    return b;
}

std::string jpegSegment(unsigned marker, const std::string& payload) {
    // The stored length counts its own two bytes but not the marker, so it is never below 2 here
    // and the row for a smaller length writes its bytes by hand. The payload must stay within
    // 65533 bytes or the 16-bit length wraps.
    return bytes({0xFF, marker}) + be16(static_cast<std::uint16_t>(payload.size() + 2)) + payload;
}

std::string sof(unsigned marker, std::uint16_t w, std::uint16_t h) {
    // Height comes before width in a frame header, the reverse of the parameters. The whole
    // segment is 19 bytes; its first nine already hold both sides, yet the row cut there expects
    // no size.
    return jpegSegment(marker, bytes({8}) + be16(h) + be16(w) + bytes({3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
}

const std::string soi = bytes({0xFF, 0xD8});
// The explicit length 5 keeps the zero byte after JFIF, which a plain C string would drop.
const std::string app0 = jpegSegment(0xE0, std::string("JFIF\0", 5) + bytes({1, 1, 0, 0, 1, 0, 1, 0, 0}));

// The extension picks the format, so PNG data named jpg has no size. For GIF the larger value wins
// on each side: a 100 × 50 screen with a 300 × 20 image gives 300 × 50, and damage after the
// screen header still leaves the screen size. A negative BMP height counts by its magnitude, up to
// 2147483648, which needs more than 32 signed bits. A JPEG scan ends the search for a frame.
TEST(ImageSize, Table) {
    const struct {
        const char* what;
        std::string data;
        const char* ext;
        // Width first, then height; empty where no size can be read.
        std::optional<Size> size;
    } cases[] = {
        {"png", png(256, 200), "png", Size{256, 200}},
        {"png 24 bytes", png(256, 200).substr(0, 24), "png", Size{256, 200}},
        {"png 23 bytes", png(256, 200).substr(0, 23), "png", std::nullopt},
        {"png bad signature", "\x89PNG\r\n\x1A\x0B" + png(1, 1).substr(8), "png", std::nullopt},
        {"png without IHDR", pngSignature + be32(13) + "IDAT" + be32(1) + be32(1), "png", std::nullopt},
        {"png as jpg", png(10, 10), "jpg", std::nullopt},
        {"png huge", png(0xFFFFFFFFu, 0xFFFFFFFFu), "png", Size{4294967295LL, 4294967295LL}},
        {"unknown extension", png(1, 1), "tga", std::nullopt},
        // GIF
        {"gif screen only", gif(640, 480, 0), "gif", Size{640, 480}},
        {"gif 12 bytes", gif(640, 480, 0).substr(0, 12), "gif", std::nullopt},
        {"gif bad magic", "GIT89a" + gif(1, 1, 0).substr(6), "gif", std::nullopt},
        {"gif version ignored", "GIF12z" + gif(3, 4, 0).substr(6), "gif", Size{3, 4}},
        {"gif image larger", gif(100, 50, 0, gifImage(300, 20)), "gif", Size{300, 50}},
        {"gif image smaller", gif(100, 50, 0, gifImage(10, 10)), "gif", Size{100, 50}},
        {"gif with colour table", gif(10, 10, 0x81, std::string(12, '\0') + gifImage(20, 30)), "gif", Size{20, 30}},
        {"gif table past the end", gif(10, 10, 0x87, std::string(100, '\0')), "gif", Size{10, 10}},
        {"gif extensions first",
         gif(10, 10, 0, "!" + bytes({0xF9, 4, 0, 0, 0, 0, 0}) + "!" + bytes({0xFF, 3, 'a', 'b', 'c', 2, 'd', 'e', 0}) +
                            gifImage(40, 5)),
         "gif", Size{40, 10}},
        {"gif ends inside an extension", gif(10, 10, 0, "!" + bytes({0xFE, 200, 'x'})), "gif", Size{10, 10}},
        {"gif descriptor cut short", gif(10, 10, 0, gifImage(40, 40).substr(0, 9)), "gif", Size{10, 10}},
        {"gif other byte", gif(10, 10, 0, ";" + gifImage(40, 40)), "gif", Size{10, 10}},
        // BMP
        {"bmp core header", bmp(12, le16(64) + le16(32)), "bmp", Size{64, 32}},
        {"bmp info header", bmp(40, le32(640) + le32(480)), "bmp", Size{640, 480}},
        {"bmp top-down", bmp(40, le32(640) + le32(static_cast<std::uint32_t>(-480))), "bmp", Size{640, 480}},
        {"bmp v5 header", bmp(124, le32(5) + le32(6)), "bmp", Size{5, 6}},
        {"bmp most negative", bmp(40, le32(0x80000000u) + le32(0x80000000u)), "bmp", Size{2147483648LL, 2147483648LL}},
        {"bmp odd header size", bmp(20, le32(5) + le32(6)), "bmp", std::nullopt},
        {"bmp 25 bytes", bmp(40, le32(5) + le32(6)).substr(0, 25), "bmp", std::nullopt},
        {"bmp bad magic", "BN" + bmp(40, le32(5) + le32(6)).substr(2), "bmp", std::nullopt},
        // JPEG
        {"jpeg baseline", soi + app0 + sof(0xC0, 800, 600) + bytes({0xFF, 0xD9}), "jpg", Size{800, 600}},
        {"jpeg progressive", soi + sof(0xC2, 1024, 768), "jpeg", Size{1024, 768}},
        {"jpeg after DHT", soi + jpegSegment(0xC4, std::string(20, '\0')) + sof(0xC1, 9, 7), "jpg", Size{9, 7}},
        {"jpeg DAC and JPG are no frames",
         soi + jpegSegment(0xCC, std::string(4, '\0')) + jpegSegment(0xC8, std::string(4, '\0')) + sof(0xCF, 2, 3), "jpg",
         Size{2, 3}},
        {"jpeg fill and restart markers", soi + bytes({0xFF, 0xFF, 0xFF, 0xD0, 0xFF, 0x01}) + sof(0xC0, 5, 4), "jpg", Size{5, 4}},
        {"jpeg scan before frame", soi + jpegSegment(0xDA, std::string(10, '\0')) + sof(0xC0, 5, 4), "jpg", std::nullopt},
        {"jpeg length below 2", soi + bytes({0xFF, 0xE1, 0x00, 0x01}) + sof(0xC0, 5, 4), "jpg", std::nullopt},
        {"jpeg garbage between", soi + app0 + "x" + sof(0xC0, 5, 4), "jpg", std::nullopt},
        {"jpeg no frame", soi + app0 + app0, "jpg", std::nullopt},
        {"jpeg 4 bytes", bytes({0xFF, 0xD8, 0xFF, 0xD9}), "jpg", std::nullopt},
        {"jpeg bad start", bytes({0xFF, 0xD9}) + app0 + sof(0xC0, 5, 4), "jpg", std::nullopt},
        {"jpeg frame too close to the end", soi + sof(0xC0, 5, 4).substr(0, 9), "jpg", std::nullopt},
    };
    // EXPECT lets the remaining rows run after a mismatch.
    for (const auto& c : cases) EXPECT_EQ(MediaCheck::imageSize(c.data, c.ext), c.size) << c.what;
}

// Two limits apply: 8192 per side and 40,000,000 pixels, both inclusive. 8192 × 4882 is 39,993,344
// and passes; one more row gives 40,001,536 and fails. 65536 × 65536 would wrap to 0 in 32 bits,
// and the largest PNG sides have a product beyond even a signed 64-bit integer.
TEST(ImageProblem, LimitsAndTexts) {
    const struct {
        const char* what;
        std::string data;
        const char* ext;
        // Empty means the image is accepted. Otherwise the whole text must match, including the
        // extension in capitals as it was passed: JPEG for jpeg, JPG for jpg.
        std::optional<std::string> problem;
    } cases[] = {
        {"small png", png(256, 200), "png", std::nullopt},
        {"at the pixel limit", png(8192, 4882), "png", std::nullopt},
        {"exactly 40,000,000 pixels", png(8000, 5000), "png", std::nullopt},
        {"over the pixel limit", png(8192, 4883), "png", "image 8192 \u00D7 4883 is too large"},
        {"too wide", png(8193, 1), "png", "image 8193 \u00D7 1 is too large"},
        {"too high", png(1, 8193), "png", "image 1 \u00D7 8193 is too large"},
        {"6325 square", png(6325, 6325), "png", "image 6325 \u00D7 6325 is too large"},
        {"6324 square", png(6324, 6324), "png", std::nullopt},
        {"no width", png(0, 10), "png", "image has no size"},
        {"no height", png(10, 0), "png", "image has no size"},
        {"32-bit sides", png(0xFFFFFFFFu, 0xFFFFFFFFu), "png", "image 4294967295 \u00D7 4294967295 is too large"},
        {"product over 32 bits", png(65536, 65536), "png", "image 65536 \u00D7 65536 is too large"},
        {"jpeg in a png file", soi + app0 + sof(0xC0, 800, 600), "png", "not a readable PNG image"},
        {"broken jpeg", soi + app0, "jpeg", "not a readable JPEG image"},
        {"broken gif", "GIF", "gif", "not a readable GIF image"},
        {"bitmap bomb", "BM" + std::string(12, '\0') + le32(40) + le32(30000) + le32(30000), "bmp",
         "image 30000 \u00D7 30000 is too large"},
        {"most negative bitmap", bmp(40, le32(0x80000000u) + le32(1)), "bmp", "image 2147483648 \u00D7 1 is too large"},
        {"top-down bitmap", bmp(40, le32(100) + le32(static_cast<std::uint32_t>(-100))), "bmp", std::nullopt},
        {"gif image over the limit", gif(100, 100, 0, gifImage(9000, 10)), "gif", "image 9000 \u00D7 100 is too large"},
        {"unknown extension", "whatever", "tga", "not a readable TGA image"},
    };
    for (const auto& c : cases) EXPECT_EQ(MediaCheck::imageProblem(c.data, c.ext), c.problem) << c.what;
}

// The caller passes at most the first 1,048,576 bytes: a frame header behind
// that is never seen, and the walk jumps from segment to segment.
TEST(ImageProblem, JpegFrameBeyondThePrefix) {
    std::string data = soi;
    // Each filler segment takes 65004 bytes. Sixteen of them after the start marker reach
    // 1,040,066 bytes, so the loop adds a seventeenth and the frame starts at 1,105,070, past the
    // prefix.
    const std::string filler = jpegSegment(0xE1, std::string(65000, 'x'));
    while (data.size() < 1048576) data += filler;
    data += sof(0xC0, 100, 100);
    EXPECT_EQ(MediaCheck::imageProblem(data, "jpg"), std::nullopt);
    // The prefix ends inside the seventeenth filler, so the same data that passed whole now has no
    // frame to find.
    EXPECT_EQ(MediaCheck::imageProblem(std::string_view(data).substr(0, 1048576), "jpg"), "not a readable JPG image");
}

// Only the signature near the start decides: the RIFF size of 100 is accepted although the data is
// far shorter. An extension without a rule gives no problem even for empty data, unlike
// imageProblem, which reports an unknown one as unreadable.
TEST(VideoProblem, Table) {
    // Four zero bytes stand where the box size goes, so ftyp fills offsets 4 to 7. Eight bytes are
    // therefore enough, and seven cut the signature.
    const std::string ftyp15 = std::string(4, '\0') + "ftypisom" + std::string(3, '\0');
    const struct {
        const char* what;
        std::string data;
        const char* ext;
        std::optional<std::string> problem;
    } cases[] = {
        {"avi", "RIFF" + le32(100) + "AVI LIST", "avi", std::nullopt},
        {"avi as wave", "RIFF" + le32(100) + "WAVEfmt ", "avi", "not an AVI video"},
        {"avi 11 bytes", ("RIFF" + le32(100) + "AVI ").substr(0, 11), "avi", "not an AVI video"},
        {"avi 12 bytes", "RIFF" + le32(100) + "AVI ", "avi", std::nullopt},
        {"mp4 15 bytes", ftyp15, "mp4", std::nullopt},
        {"mp4 7 bytes", ftyp15.substr(0, 7), "mp4", "not an MP4 video"},
        {"mp4 8 bytes", ftyp15.substr(0, 8), "mp4", std::nullopt},
        {"mp4 without ftyp", std::string(4, '\0') + "moov" + std::string(8, '\0'), "mp4", "not an MP4 video"},
        {"mp4 signature past 16 bytes", std::string(16, '\0') + "ftyp", "mp4", "not an MP4 video"},
        {"mpeg sequence header", bytes({0, 0, 1, 0xB3, 0x14}), "mpeg", std::nullopt},
        {"mpeg pack header", bytes({0, 0, 1, 0xBA}), "mpg", std::nullopt},
        {"mpeg end code", bytes({0, 0, 1, 0xB9}), "mpeg", "not an MPEG video"},
        {"mpeg 3 bytes", bytes({0, 0, 1}), "mpg", "not an MPEG video"},
        {"empty avi", "", "avi", "not an AVI video"},
        {"other extension", "", "mkv", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MediaCheck::videoProblem(c.data, c.ext), c.problem) << c.what;
}

}  // namespace
