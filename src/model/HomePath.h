#pragma once

#include <string>
#include <string_view>

// Paths as the window shows them: the home folder written as "~". The home
// folder is replaced only at the start of the path and only when "/" or the
// end of the path follows it, so with the home "/home/ann" the path
// "/home/anna/Songs" stays as it is. A home of "/" (or an empty one)
// shortens nothing.
std::string shortenHome(std::string_view path, std::string_view home);
