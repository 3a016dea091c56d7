// The desktop model's road of one local pack: open, analyse, install and
// the message that reports the outcome.

#include "core/FormatBytes.h"
#include "core/Log.h"
#include "model/KelvaneModel.h"
#include "model/ModelMessages.h"
#include "model/ModelPaths.h"
#include "pack/PackAnalyzer.h"

// Before the model has started, the path is only kept in pendingOpen_, where a later one replaces
// an earlier one. A running job refuses the pack with a beep and leaves the fields as they are.
// Otherwise the result of the previous pack is cleared before analyze() starts on the new one.
void KelvaneModel::openPack(const std::filesystem::path& url) {
    if (!started_) {
        pendingOpen_ = url;
        return;
    }
    if (busy()) {
        beep();
        return;
    }
    publish(Field::tab, tab_, Tab::add);
    publish(Field::addResult, addResult_, std::optional<AddResult>());
    publish(Field::packURL, packURL_, std::optional<std::filesystem::path>(url));
    if (env_.recent) env_.recent->note(url);
    analyze(url);
}

void KelvaneModel::chooseFile() {
    if (busy()) {
        beep();
        return;
    }
    // The panel answers later, when a job may already be running, so openPack() checks busy()
    // again.
    present(ModelMessages::packPanel(), [this](const std::filesystem::path& url) { openPack(url); });
}

void KelvaneModel::analyze(const std::filesystem::path& url) {
    // Dropping the old plan first keeps install() from running with it, since install() returns
    // when plan_ is empty.
    publish(Field::plan, plan_, PackPlanRef());
    publish(Field::analyzing, analyzing_, true);
    const std::string name = ModelPaths::lastComponent(url);
    publish(Field::progressText, progressText_, ModelMessages::checkingText(name));
    // The job's closure shares ownership of the token, so the raw pointer it passes on stays valid
    // even after cancel_ is replaced.
    auto token = std::make_shared<CancelToken>();
    cancel_ = token;
    const auto songs = songsDir();

    queues_.work->async([this, url, name, songs, token] {
        const auto progress = [this, name](std::int64_t files) {
            // The text is built on the work queue, but the field is published only inside the
            // posted closure.
            post([this, text = ModelMessages::checkingText(name, files)] {
                publish(Field::progressText, progressText_, text);
            });
        };
        PackPlanRef plan = PackAnalyzer::analyze(url, songs, token.get(), progress);
        Log::write(ModelMessages::analysisLogLine(Log::outside(name), *plan));
        post([this, plan] { analysisEnded(plan); });
    });
}

void KelvaneModel::analysisEnded(const PackPlanRef& plan) {
    publish(Field::analyzing, analyzing_, false);
    // A cancelled analysis takes the pack away and leaves plan_ empty, as analyze() set it. A plan
    // with another refusal is published like a normal one.
    if (plan->refusal && plan->refusal->code() == "cancelled") {
        publish(Field::packURL, packURL_, std::optional<std::filesystem::path>());
        return;
    }
    publish(Field::plan, plan_, plan);
    std::set<std::string> names;
    // Every installable group starts out selected. A plan with none gives an empty selection,
    // which install() turns away.
    for (const auto& group : plan->installableGroups()) names.insert(group.name);
    publish(Field::selected, selected_, std::move(names));
}

void KelvaneModel::install() {
    const auto songs = songsDir();
    if (!plan_ || !songs || selected_.empty() || busy()) return;
    publish(Field::installing, installing_, true);
    publish(Field::progress, progress_, 0.0);
    publish(Field::progressText, progressText_, std::string("Preparing…"));
    publish(Field::addResult, addResult_, std::optional<AddResult>());
    auto token = std::make_shared<CancelToken>();
    cancel_ = token;
    // The job works on its own copies of the plan and the selection, so later changes to either
    // field don't reach it. The same plan goes on to installEnded(), which counts the songs from
    // it.
    PackPlanRef plan = plan_;
    std::set<std::string> groups = selected_;

    queues_.work->async([this, plan, groups, songs = *songs, token] {
        const auto progress = [this](std::int64_t done, std::int64_t total) {
            post([this, done, total] {
                // A total below 1 counts as nothing done, which avoids a division by zero. For 50
                // of 200 bytes the fraction is 0.25 and the badge "25%".
                const double fraction = total < 1 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
                publish(Field::progress, progress_, fraction);
                publish(Field::progressText, progressText_, formatBytes(done) + " of " + formatBytes(total));
                setBadge(ModelMessages::badgeText(fraction));
            });
        };
        InstallResult result =
            Installer::install(*plan, groups, songs, nlohmann::json::object(), token.get(), progress);
        post([this, result = std::move(result), plan] { installEnded(result, plan); });
    });
}

void KelvaneModel::installEnded(const InstallResult& result, const PackPlanRef& plan) {
    publish(Field::installing, installing_, false);
    setBadge(std::nullopt);
    requestAttentionIfInactive();
    const auto game = currentGame();
    // With no current game the message is worded as if the game were closed.
    publish(Field::addResult, addResult_,
            std::optional<AddResult>(ModelMessages::addResult(result, *plan, game && game->running)));
    // The library is scanned again whatever the result, because an install that ended in an error
    // may still have added groups.
    refreshLibrary();
}

void KelvaneModel::clearPack() {
    if (busy()) return;
    publish(Field::packURL, packURL_, std::optional<std::filesystem::path>());
    publish(Field::plan, plan_, PackPlanRef());
    publish(Field::selected, selected_, std::set<std::string>());
    publish(Field::addResult, addResult_, std::optional<AddResult>());
}
