#pragma once

#include <vector>

#include "self_test/Kit.h"

namespace SelfTestKit {

// The cases of the trust state, commit and revocation, in run order:
// 92-101, 106, 107 (and 103, 111 from MachineCases.h).
std::vector<Case> trustCases();

}  // namespace SelfTestKit
