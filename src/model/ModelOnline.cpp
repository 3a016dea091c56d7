// The desktop model's online packs: the catalogue load, the Get rule and
// the download -> check -> install job with its row states.

#include "catalog/OnlineJob.h"
#include "core/Fault.h"
#include "model/KelvaneModel.h"
#include "model/ModelMessages.h"

namespace {

// One day in seconds, by which a list may be past its expiry before getRefusal turns it down.
constexpr std::chrono::seconds expiryGrace{86'400};

// A total below 1 gives 0 instead of a division by zero; 50 of 200 gives 0.25.
double fractionOf(std::int64_t part, std::int64_t whole) {
    return whole < 1 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

void KelvaneModel::loadCatalog(bool force) {
    // `force` only overrides the check for a list already held. A load in progress or an active
    // online install stops a forced load too.
    if (catalogLoading_ || activePack_ || (catalog_ && !force)) return;
    publish(Field::catalogLoading, catalogLoading_, true);
    publish(Field::catalogError, catalogError_, std::optional<std::string>());
    publish(Field::catalogErrorCode, catalogErrorCode_, std::optional<std::string>());
    publish(Field::catalogUpdateURL, catalogUpdateURL_, std::optional<std::string>());
    // Both handlers turn an exception into an ordinary error result, so catalogLoaded still gets
    // posted. Without that catalogLoading_ would stay true, and later loads and Gets would be
    // turned away.
    queues_.catalogue->async([this] {
        Catalog::LoadResult loaded;
        try {
            if (env_.catalogSource) loaded = env_.catalogSource->load(now(), stop_);
        } catch (const KelvaneError& error) {
            loaded.error = error;
        } catch (const std::exception& error) {
            loaded.error = KelvaneError("catalog_failed", error.what());
        }
        post([this, loaded = std::move(loaded)]() mutable { catalogLoaded(std::move(loaded)); });
    });
}

void KelvaneModel::catalogLoaded(Catalog::LoadResult loaded) {
    publish(Field::catalogLoading, catalogLoading_, false);
    // Whatever the load brought replaces the list, even nothing. The list and the error are
    // published independently, so a result may carry both.
    publish(Field::catalog, catalog_, std::move(loaded.catalog));
    const auto& error = loaded.error;
    publish(Field::catalogError, catalogError_, error ? std::optional(error->message()) : std::nullopt);
    publish(Field::catalogErrorCode, catalogErrorCode_, error ? std::optional(error->code()) : std::nullopt);
    publish(Field::catalogUpdateURL, catalogUpdateURL_, error ? error->url : std::nullopt);
    refreshInstalledPacks();
}

// Returns the sentence to show in the pack's row, or nothing when the pack may be fetched.
std::optional<std::string> KelvaneModel::getRefusal(const CatalogPack& pack, CatalogDate at) const {
    if (catalogLoading_ && !KELVANE_FAULT("get-while-refreshing")) return std::string(ModelMessages::refreshingRefusal);
    if (!catalog_) return std::string(ModelMessages::notListedRefusal);
    const auto listed = std::find_if(catalog_->packs.begin(), catalog_->packs.end(),
                                     [&](const CatalogPack& entry) { return entry.id == pack.id; });
    // The caller's pack may come from an earlier list, so a matching id is not enough: checksum,
    // address and size must also equal the current entry.
    if (listed == catalog_->packs.end() || listed->sha256 != pack.sha256 || listed->url != pack.url ||
        listed->bytes != pack.bytes)
        return std::string(ModelMessages::notListedRefusal);
    // With an expiry of noon on the 1st, a Get at 11:00 on the 2nd compares against 11:00 on the
    // 1st and passes; at 13:00 it is refused. A list without an expiry passes at any time.
    if (catalog_->expires && *catalog_->expires < at - expiryGrace) return std::string(ModelMessages::expiredRefusal);
    return std::nullopt;
}

void KelvaneModel::setPackState(const std::string& packID, PackState state) {
    // The change is made in a copy, so that packStates_ itself is altered only through publish.
    auto states = packStates_;
    states[packID] = std::move(state);
    publish(Field::packStates, packStates_, std::move(states));
}

void KelvaneModel::installOnline(const CatalogPack& pack) {
    const auto songs = songsDir();
    // These cases only beep, leaving the row states as they are, since a running job may be
    // reporting into them. A refusal by the Get rule is written into the row instead.
    if (!songs || busy() || catalogLoading_) {
        beep();
        return;
    }
    if (auto refusal = getRefusal(pack, now())) {
        setPackState(pack.id, PackState::failed(*refusal));
        return;
    }
    // Set before the job is queued, so loadCatalog already holds off while it waits. Each of the
    // three ending methods below clears it again.
    publish(Field::activePack, activePack_, std::optional<std::string>(pack.id));
    setPackState(pack.id, PackState::downloading(0, 0));
    // Shared between cancel_ and the job: the job's own reference keeps the raw pointer given to
    // OnlineJob::run valid even if cancel_ is replaced meanwhile.
    auto token = std::make_shared<CancelToken>();
    cancel_ = token;

    // Pack and folder are captured by value, so a later change of the selection does not redirect
    // a job already queued.
    queues_.work->async([this, pack, songs = *songs, token] {
        // Reports come from the job, not the main thread, so they post the new state instead of
        // calling setPackState directly.
        const auto state = [this, id = pack.id](PackState next) {
            post([this, id, next] { setPackState(id, next); });
        };
        OnlineJob::Reports reports;
        reports.downloaded = [this, state](std::int64_t received, std::int64_t total) {
            const double fraction = fractionOf(received, total);
            state(PackState::downloading(fraction, received));
            post([this, badge = ModelMessages::badgeText(fraction)] { setBadge(badge); });
        };
        reports.checking = [state] { state(PackState::checking()); };
        reports.installing = [state](const PackPlan& plan) {
            // Throwing is how this report stops the job before the row turns to installing.
            if (plan.refusal) throw *plan.refusal;
            if (plan.installableGroups().empty()) throw ModelMessages::nothingNewError(plan);
            state(PackState::installing(0));
        };
        reports.installed = [state](std::int64_t done, std::int64_t total) {
            state(PackState::installing(total <= 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total)));
        };
        try {
            OnlineJob::Outcome outcome = OnlineJob::run(pack, songs, token.get(), reports);
            // The plan is dereferenced here, so a run that returns normally must have set it.
            post([this, pack, outcome = std::move(outcome)] {
                onlineInstallEnded(pack, outcome.install, *outcome.plan);
            });
        } catch (const KelvaneError& error) {
            post([this, pack, error] { onlineJobFailed(pack, error); });
        } catch (const std::exception& error) {
            post([this, pack, description = std::string(error.what())] { onlineJobBroke(pack, description); });
        }
    });
}

void KelvaneModel::onlineInstallEnded(const CatalogPack& pack, const InstallResult& result, const PackPlan& plan) {
    publish(Field::activePack, activePack_, std::optional<std::string>());
    setBadge(std::nullopt);
    requestAttentionIfInactive();
    setPackState(pack.id, ModelMessages::onlineResult(result, plan));
    refreshLibrary();
}

void KelvaneModel::onlineJobFailed(const CatalogPack& pack, const KelvaneError& error) {
    publish(Field::activePack, activePack_, std::optional<std::string>());
    setBadge(std::nullopt);
    // Cancelling is the user's own choice, so the row goes back to idle rather than showing an
    // error.
    setPackState(pack.id, error.code() == "cancelled" ? PackState::idle() : PackState::failed(error.message()));
    refreshInstalledPacks();
}

void KelvaneModel::onlineJobBroke(const CatalogPack& pack, const std::string& description) {
    publish(Field::activePack, activePack_, std::optional<std::string>());
    setBadge(std::nullopt);
    setPackState(pack.id, PackState::failed(description));
}
