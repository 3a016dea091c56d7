#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Plist.h"
#include "self_test/Kit.h"

namespace SelfTestKit {

// The two cases that touch this machine's settings: 103 and 111.
std::vector<Case> machineCases();

// The bundle identifier of the scratch build, the only build in which the
// self-test writes the real user settings.
inline constexpr std::string_view scratchDomain = "com.StepMania-5.Kelvane.cattest";

// The domain as its settings service stores it, read back by a separate
// process; nothing when the reader fails, exits with a status other than 0
// or prints something that is not a dictionary property list.
std::optional<PlistValue::Dictionary> exportedDomain(const std::string& domain);
// The same on the output of any command (the seam of exportedDomain).
std::optional<PlistValue::Dictionary> exportedBy(const std::vector<std::string>& command);

}  // namespace SelfTestKit
