// The adapter's lists: the plan's groups, the catalogue's packs and the
// library's groups, as rows worded by ViewText.

#include "app/ModelAdapter.h"

#include "model/ViewText.h"

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

int controlOf(ViewText::RowControl control) {
    switch (control) {
    case ViewText::RowControl::ring: return ModelAdapter::RingControl;
    case ViewText::RowControl::spinner: return ModelAdapter::SpinnerControl;
    case ViewText::RowControl::check: return ModelAdapter::CheckControl;
    case ViewText::RowControl::tryAgain: return ModelAdapter::TryAgainControl;
    case ViewText::RowControl::get: break;
    }
    return ModelAdapter::GetControl;
}

std::vector<RowModel::Row> groupRows(const KelvaneModel& model) {
    std::vector<RowModel::Row> rows;
    const auto& plan = model.plan();
    if (!plan || plan->refusal) return rows;
    for (const auto& group : plan->groups) {
        const auto caption = ViewText::groupCaption(group);
        rows.push_back({q(group.name),
                        {{"name", q(group.name)},
                         {"caption", q(caption.text)},
                         {"captionColor", q(caption.color)},
                         {"ticked", model.selected().count(group.name) > 0},
                         {"enabled", ViewText::groupToggleEnabled(group, model.busy())}}});
    }
    return rows;
}

QVariantMap packRow(const KelvaneModel& model, const CatalogPack& pack) {
    const auto& state = model.packState(pack.id);
    const auto found = model.installedPacks().find(pack.id);
    const std::vector<std::string> none;
    const auto& installed = found == model.installedPacks().end() ? none : found->second;
    const auto status = ViewText::packStatus(state, installed, pack);
    return {{"name", q(pack.name)},
            {"extension", q(ViewText::packExtension(pack.file))},
            {"status", q(status.text)},
            {"statusColor", q(status.color)},
            {"statusLines", status.maxLines},
            {"statusTooltip", status.tooltip ? q(*status.tooltip) : QString()},
            {"control", controlOf(ViewText::packControl(state, !installed.empty()))},
            {"fraction", ViewText::ringFraction(state.fraction)},
            {"getTooltip", q(ViewText::getTooltip(pack))},
            {"licence", q(ViewText::licenceText(pack))},
            {"sourceTitle", q(ViewText::sourceLinkTitle(pack).value_or(""))},
            {"installed", !installed.empty()}};
}

std::vector<RowModel::Row> packRows(const KelvaneModel& model) {
    std::vector<RowModel::Row> rows;
    if (const auto& catalog = model.catalog())
        for (const auto& pack : catalog->packs) rows.push_back({q(pack.id), packRow(model, pack)});
    return rows;
}

std::vector<RowModel::Row> libraryRows(const KelvaneModel& model) {
    std::vector<RowModel::Row> rows;
    for (const auto& group : model.library())
        rows.push_back({q(group.name),
                        {{"name", q(group.name)},
                         {"detail", q(ViewText::libraryRowDetail(group))},
                         {"path", q(group.url.string())}}});
    return rows;
}

}  // namespace

void ModelAdapter::updateLists() {
    groups_.update(groupRows(model_));
    packs_.update(packRows(model_));
    library_.update(libraryRows(model_));
}
