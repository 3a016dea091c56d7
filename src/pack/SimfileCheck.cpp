#include "pack/SimfileCheck.h"

namespace SimfileCheck {

std::vector<Tag> tags(std::string_view, std::size_t) { return {}; }
std::optional<std::string> musicValue(std::string_view, const Tag&) { return std::nullopt; }
bool hasStepRow(std::string_view) { return false; }
ChartResult checkChart(std::string_view, std::string_view) { return {}; }
bool musicHeaderOK(std::string_view) { return false; }
MusicPick pickMusic(const std::optional<std::string>&, const std::vector<std::string>&) { return MusicPick::noMusic(); }
const std::map<std::string, std::string, std::less<>>& reasonText() {
    static const std::map<std::string, std::string, std::less<>> texts;
    return texts;
}

}  // namespace SimfileCheck
