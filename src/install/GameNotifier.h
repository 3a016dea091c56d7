#pragma once

#include <string>
#include <string_view>

// The songs-changed notification that tells a running game to rescan a
// Songs folder.
namespace GameNotifier {

inline constexpr std::string_view name = "com.marvow.Kelvane.SongsChanged";

// Posts the notification with the folder path as its object; at once, no
// answer expected, never failing.
void post(const std::string& folderPath);

}  // namespace GameNotifier
