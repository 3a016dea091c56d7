#include "pack/MediaCheck.h"

namespace MediaCheck {

std::optional<std::pair<std::int64_t, std::int64_t>> imageSize(std::string_view, std::string_view) { return std::nullopt; }
std::optional<std::string> imageProblem(std::string_view, std::string_view) { return std::nullopt; }
std::optional<std::string> videoProblem(std::string_view, std::string_view) { return std::nullopt; }

}  // namespace MediaCheck
