#pragma once

#include <vector>

#include "self_test/Kit.h"

namespace SelfTestKit {

// The cases of pack inspection, bytes and the command line, in run order:
// 1-45, 56-63, 65, 109.
std::vector<Case> packCases();

}  // namespace SelfTestKit
