#pragma once

#include <vector>

#include "self_test/Kit.h"

namespace SelfTestKit {

// The cases of the catalogue up to the trust state, in run order: 46-55,
// 64, 66-91, 102, 104, 108, 110, 112-114.
std::vector<Case> catalogCases();

}  // namespace SelfTestKit
