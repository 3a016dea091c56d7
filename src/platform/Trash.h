#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The user's Trash (on Linux the freedesktop.org Trash: the home trash
// ~/.local/share/Trash for items on the home folder's volume, else the
// volume's own ".Trash/<uid>" or ".Trash-<uid>" folder).
namespace Trash {

// Moves the item (a link is moved itself, never followed) into the Trash,
// with what is needed to put it back. Nothing is replaced. Returns the
// failure's description for the user, or nothing on success.
std::optional<std::string> moveToTrash(const std::filesystem::path& item);

// The home trash folder for the current home folder.
std::filesystem::path homeTrash();

}  // namespace Trash
