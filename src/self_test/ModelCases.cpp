// The desktop model's Get rule (case 105).

#include "self_test/ModelCases.h"

#include "model/KelvaneModel.h"
#include "model/TaskQueue.h"

namespace SelfTestKit {
namespace {

// A queue that keeps what it is given and never runs it: the model of the
// Get-rule case starts no thread and no job.
class HeldQueue final : public TaskQueue {
public:
    void async(Task task) override { held_.push_back(std::move(task)); }

private:
    std::vector<Task> held_;
};

ModelQueues heldQueues() {
    ModelQueues queues;
    queues.main = std::make_unique<HeldQueue>();
    queues.work = std::make_unique<HeldQueue>();
    queues.catalogue = std::make_unique<HeldQueue>();
    queues.scans = std::make_unique<HeldQueue>();
    return queues;
}

// The catalogue on screen: only the given packs, nothing else known.
Catalog shown(std::string generated, std::vector<CatalogPack> packs) {
    Catalog catalogue;
    catalogue.generated = std::move(generated);
    catalogue.packs = std::move(packs);
    catalogue.fromCache = false;
    catalogue.serial = 0;
    return catalogue;
}

bool getRule(const Suite& suite) {
    if (!suite.goodCatalog || suite.goodCatalog->packs.empty()) return false;
    const CatalogPack pack = suite.goodCatalog->packs.front();
    // No port: the model reads and writes nothing of the machine.
    KelvaneModel model(ModelEnvironment{}, heldQueues());
    model.setManualSongs(std::filesystem::path("/nonexistent-selftest/Songs"));
    model.setCatalog(shown("x", {pack}));

    model.setCatalogLoading(true);
    const bool refusedWhileRefreshing = model.getRefusal(pack, fixedNow()).has_value();
    const bool offeredWhileRefreshing = model.canGetOnline();
    model.setCatalogLoading(false);
    const bool refusedWhenListed = model.getRefusal(pack, fixedNow()).has_value();
    const bool offeredWhenListed = model.canGetOnline();
    model.setCatalog(shown("y", {}));
    const bool refusedWhenNotListed = model.getRefusal(pack, fixedNow()).has_value();
    return refusedWhileRefreshing && !offeredWhileRefreshing && !refusedWhenListed && offeredWhenListed &&
           refusedWhenNotListed;
}

}  // namespace

std::vector<Case> modelCases() {
    return {
        {105, "ui: Get refused while the song list is refreshing and for a pack not in the list on screen",
         [](Suite& s) { return getRule(s); }},
    };
}

}  // namespace SelfTestKit
