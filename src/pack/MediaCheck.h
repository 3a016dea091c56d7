#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Judges images and videos of a pack from their first bytes (images: up to
// 1,048,576 bytes, videos: 16), so that a file with a wrong extension, a
// truncated header or an absurd picture size stays out of the install.
// Everything here is pure and thread-safe.
namespace MediaCheck {

// Picture size (width, height) from a PNG, GIF, BMP or JPEG header; ext is
// the lower-cased extension. None when the header cannot be read.
std::optional<std::pair<std::int64_t, std::int64_t>> imageSize(std::string_view data, std::string_view ext);

// A short lower-case problem text, or none when the image is acceptable.
std::optional<std::string> imageProblem(std::string_view data, std::string_view ext);

// A short lower-case problem text, or none when the video is acceptable
// (only the first 16 bytes are looked at; other extensions give none).
std::optional<std::string> videoProblem(std::string_view data, std::string_view ext);

}  // namespace MediaCheck
