#pragma once

#include <vector>

#include "self_test/Kit.h"

namespace SelfTestKit {

// The desktop model's Get rule: case 105.
std::vector<Case> modelCases();

}  // namespace SelfTestKit
