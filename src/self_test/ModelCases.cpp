// The desktop model's Get rule (case 105).


#include "self_test/ModelCases.h"

namespace SelfTestKit {

std::vector<Case> modelCases() {
    return {
        {105, "ui: Get refused while the song list is refreshing and for a pack not in the list on screen",
         [](Suite&) { return false; }},  // the desktop model is not part of this build yet
    };
}

}  // namespace SelfTestKit
