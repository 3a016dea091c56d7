#pragma once

#include <string>

// Threads as the system sees them.
namespace Threads {

// The longest thread name the system keeps, in bytes.
inline constexpr std::size_t maxNameBytes = 15;

// Names the calling thread (for debuggers and process listings); a name
// longer than maxNameBytes is cut. Failures are ignored.
void nameCurrent(const std::string& name);

}  // namespace Threads
