#include "self_test/SelfTest.h"

#include "core/Log.h"
#include "self_test/CatalogCases.h"
#include "self_test/Kit.h"
#include "self_test/ModelCases.h"
#include "self_test/PackCases.h"
#include "self_test/TrustCases.h"

namespace SelfTest {

Outcome run() {
    using namespace SelfTestKit;
    // The commits of the in-memory cases write their usual log lines; the
    // marker tells them from the lines of real catalogue loads.
    Log::Marker marker("self-test: ");
    try {
        std::vector<Case> cases;
        for (auto* group : {packCases, catalogCases, trustCases, modelCases})
            for (Case& one : group()) cases.push_back(std::move(one));
        return runCases(std::move(cases));
    } catch (...) {
        // Only running out of memory gets here: a run that could not be
        // completed is a failed run.
        Outcome incomplete;
        incomplete.failures = 1;
        return incomplete;
    }
}

}  // namespace SelfTest
