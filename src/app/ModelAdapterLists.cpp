// The adapter's lists: the plan's groups, the catalogue's packs and the
// library's groups, as rows worded by ViewText.

#include "app/ModelAdapter.h"

#include "app/QtText.h"
#include "model/ViewText.h"

namespace {

// The get case leaves the switch on purpose: the return below serves it and also a value outside
// the enum, so a row has a control whatever comes in.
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

// The values of one row by role name. These are the only places the roles
// are named: a list's roles are the names of the row its empty item makes.

QVariantMap groupValues(const GroupReport& group, bool ticked, bool busy) {
    const auto caption = ViewText::groupCaption(group);
    return {{"name", qtText(group.name)},
            {"caption", qtText(caption.text)},
            {"captionColor", qtText(caption.color)},
            {"ticked", ticked},
            {"enabled", ViewText::groupToggleEnabled(group, busy)}};
}

// An empty `installed` means that the pack is not installed. It sets the last value and also goes
// into the choice of the control. Every name must be put in whatever the input, as a missing
// tooltip is here by an empty text, because packRoles reads the names from a row made of empty
// items.
QVariantMap packValues(const CatalogPack& pack, const PackState& state, const std::vector<std::string>& installed) {
    const auto status = ViewText::packStatus(state, installed, pack);
    return {{"name", qtText(pack.name)},
            {"extension", qtText(ViewText::packExtension(pack.file))},
            {"status", qtText(status.text)},
            {"statusColor", qtText(status.color)},
            {"statusLines", status.maxLines},
            {"statusTooltip", status.tooltip ? qtText(*status.tooltip) : QString()},
            {"control", controlOf(ViewText::packControl(state, !installed.empty()))},
            {"fraction", ViewText::ringFraction(state.fraction)},
            {"getTooltip", qtText(ViewText::getTooltip(pack))},
            {"licence", qtText(ViewText::licenceText(pack))},
            {"sourceTitle", qtText(ViewText::sourceLinkTitle(pack).value_or(""))},
            {"installed", !installed.empty()}};
}

QVariantMap libraryValues(const LibraryGroup& group) {
    return {{"name", qtText(group.name)}, {"detail", qtText(ViewText::libraryRowDetail(group))}};
}

// QVariantMap keeps its keys sorted, so the roles come out in alphabetical order and not as
// written above: libraryValues gives "detail", then "name".
QList<QByteArray> rolesOf(const QVariantMap& values) {
    QList<QByteArray> roles;
    for (const auto& name : values.keys()) roles.push_back(name.toUtf8());
    return roles;
}

std::vector<RowModel::Row> groupRows(const KelvaneModel& model) {
    std::vector<RowModel::Row> rows;
    const auto& plan = model.plan();
    // No plan and a refused plan both give an empty list, so the groups of a refused archive are
    // not offered.
    if (!plan || plan->refusal) return rows;
    for (const auto& group : plan->groups)
        rows.push_back({qtText(group.name), groupValues(group, model.selected().count(group.name) > 0, model.busy())});
    return rows;
}

QVariantMap packRow(const KelvaneModel& model, const CatalogPack& pack) {
    const auto found = model.installedPacks().find(pack.id);
    const std::vector<std::string> none;
    // A pack without an entry among the installed ones is treated as one with an empty list, so
    // packValues needs no case of its own for it.
    return packValues(pack, model.packState(pack.id), found == model.installedPacks().end() ? none : found->second);
}

std::vector<RowModel::Row> packRows(const KelvaneModel& model) {
    std::vector<RowModel::Row> rows;
    if (const auto& catalog = model.catalog())
        for (const auto& pack : catalog->packs) rows.push_back({qtText(pack.id), packRow(model, pack)});
    return rows;
}

std::vector<RowModel::Row> libraryRows(const KelvaneModel& model) {
    std::vector<RowModel::Row> rows;
    for (const auto& group : model.library()) rows.push_back({qtText(group.name), libraryValues(group)});
    return rows;
}

}  // namespace

// The empty items serve only for their names; their values are thrown away. A value added to one
// of the row functions becomes a role without a change here.
QList<QByteArray> ModelAdapter::groupRoles() { return rolesOf(groupValues({}, false, false)); }
QList<QByteArray> ModelAdapter::packRoles() { return rolesOf(packValues({}, PackState::idle(), {})); }
QList<QByteArray> ModelAdapter::libraryRoles() { return rolesOf(libraryValues({})); }

// All three lists are built anew from the model on each call. That costs the views little, as the
// update compares the rows by key and reports only what differs.
void ModelAdapter::updateLists() {
    groups_.update(groupRows(model_));
    packs_.update(packRows(model_));
    library_.update(libraryRows(model_));
}
