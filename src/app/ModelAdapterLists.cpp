/*
 * Holds keyed rows behind a Qt list model and turns a new row set into row-level signals where the
 * keys allow it. A refresh reads the model, builds a complete vector of key and value-map pairs,
 * and hands it to update, which compares it with the rows held so far. Views read back through
 * data, where a role number becomes a role name and the name is looked up in the row's map. The
 * map keys written in refresh therefore have to match the names passed to the base constructor.
 */
#include "app/ModelAdapterLists.h"

#include <algorithm>

#include <QSet>

#include "app/ModelAdapterValues.h"
#include "model/KelvaneModel.h"

namespace V = ModelAdapterValues;

ModelAdapterKeyedList::ModelAdapterKeyedList(std::vector<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int ModelAdapterKeyedList::rowCount(const QModelIndex& parent) const {
    // A valid parent is itself a row, and rows in a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ModelAdapterKeyedList::data(const QModelIndex& index, int role) const {
    // Role numbers count up from Qt::UserRole in the order of roles_, so in the pack list
    // Qt::UserRole + 2 is "license". Built-in roles such as Qt::DisplayRole lie below that, give a
    // negative column and end in an empty value.
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() < 0 || index.row() >= count() || column < 0 ||
        column >= static_cast<int>(roles_.size()))
        return {};
    return rows_[static_cast<std::size_t>(index.row())].second.value(QString::fromUtf8(roles_[static_cast<std::size_t>(column)]));
}

QHash<int, QByteArray> ModelAdapterKeyedList::roleNames() const {
    QHash<int, QByteArray> names;
    // The numbering must stay the inverse of the subtraction in data.
    for (std::size_t i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + static_cast<int>(i), roles_[i]);
    return names;
}

QVariantMap ModelAdapterKeyedList::get(int row) const {
    if (row < 0 || row >= count()) return {};
    return rows_[static_cast<std::size_t>(row)].second;
}

int ModelAdapterKeyedList::indexOf(const QString& key) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].first == key) return static_cast<int>(i);
    return -1;
}

// Tells whether the keys present both before and after stand in the same relative order. Held a,
// b, c against new a, x, c leaves a, c on both sides and gives true; new c, a gives c, a against
// a, c and false.
bool ModelAdapterKeyedList::sameOrderOfKeptRows(const std::vector<Row>& rows) const {
    QSet<QString> oldKeys, newKeys;
    for (const auto& row : rows_) oldKeys.insert(row.first);
    for (const auto& row : rows) newKeys.insert(row.first);
    if (oldKeys.size() != static_cast<qsizetype>(rows_.size()) || newKeys.size() != static_cast<qsizetype>(rows.size()))
        return false;  // duplicate keys: no row identity to keep
    std::vector<QString> keptOld, keptNew;
    for (const auto& row : rows_)
        if (newKeys.contains(row.first)) keptOld.push_back(row.first);
    for (const auto& row : rows)
        if (oldKeys.contains(row.first)) keptNew.push_back(row.first);
    return keptOld == keptNew;
}

void ModelAdapterKeyedList::update(std::vector<Row> rows) {
    // Taken before any change, so that countChanged goes out at most once, after the last step,
    // instead of once per row.
    const int before = count();
    // The in-place steps below rely on this check: with unique keys in an unchanged order,
    // removals and insertions alone lead from the old rows to the new.
    if (!sameOrderOfKeptRows(rows)) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        if (count() != before) emit countChanged();
        return;
    }
    QSet<QString> newKeys;
    for (const auto& row : rows) newKeys.insert(row.first);
    // Runs from the back so that an erase does not shift the rows still to be visited.
    for (int i = count() - 1; i >= 0; --i) {
        if (newKeys.contains(rows_[static_cast<std::size_t>(i)].first)) continue;
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
    // The kept rows are now in the new order; insert the new ones in place
    // and report the kept ones whose values changed.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int at = static_cast<int>(i);
        // At this point the rows before i already equal the new ones. Held a, c and new a, x, c: a
        // matches at 0, c is found where x belongs, so x is inserted at 1, and c then matches at
        // 2.
        if (i < rows_.size() && rows_[i].first == rows[i].first) {
            if (rows_[i].second != rows[i].second) {
                // Stored before the signal, because views read the values back while handling it.
                rows_[i].second = rows[i].second;
                emit dataChanged(index(at), index(at));
            }
            continue;
        }
        beginInsertRows({}, at, at);
        rows_.insert(rows_.begin() + at, rows[i]);
        endInsertRows();
    }
    if (count() != before) emit countChanged();
}

// ---- the lists ----

ModelAdapterPackList::ModelAdapterPackList(QObject* parent)
    : ModelAdapterKeyedList({"id", "name", "license", "source", "songs", "file", "bytes", "sha256", "url", "state",
                             "fraction", "received", "stateText", "installedGroups", "installed"},
                            parent) {}

void ModelAdapterPackList::refresh(const KelvaneModel& model) {
    std::vector<Row> rows;
    if (model.catalog()) {
        for (const auto& pack : model.catalog()->packs) {
            QVariantMap row = V::pack(pack);
            const PackState state = model.packState(pack.id);
            row.insert("state", V::packStateKind(state.kind));
            row.insert("fraction", state.fraction);
            // V::pack has already put the pack's own size under "bytes", so the state's byte count
            // needs another name or it would overwrite that size.
            row.insert("received", QVariant::fromValue<qint64>(state.bytes));
            row.insert("stateText", V::text(state.text));
            auto installed = model.installedPacks().find(pack.id);
            // An id missing from the map and an id with an empty group list both end as not
            // installed.
            const QStringList groups =
                installed == model.installedPacks().end() ? QStringList() : V::texts(installed->second);
            row.insert("installedGroups", groups);
            row.insert("installed", !groups.isEmpty());
            // Ids have to be unique: a repeated one turns each update into a full reset.
            rows.emplace_back(V::text(pack.id), std::move(row));
        }
    }
    update(std::move(rows));
}

ModelAdapterLibraryList::ModelAdapterLibraryList(QObject* parent)
    : ModelAdapterKeyedList({"name", "url", "songs", "bytes", "selected"}, parent) {}

void ModelAdapterLibraryList::refresh(const KelvaneModel& model) {
    std::vector<Row> rows;
    for (const auto& group : model.library()) {
        QVariantMap row = V::libraryGroup(group);
        // The selection is part of the row's values, so moving it is reported as a change of the
        // row that lost it and the row that gained it.
        row.insert("selected", model.librarySelection() == group.name);
        rows.emplace_back(V::text(group.name), std::move(row));
    }
    update(std::move(rows));
}

ModelAdapterPlanGroupList::ModelAdapterPlanGroupList(QObject* parent)
    : ModelAdapterKeyedList({"name", "songsOK", "songsBad", "bytes", "exists", "installable", "selected"}, parent) {}

void ModelAdapterPlanGroupList::refresh(const KelvaneModel& model) {
    std::vector<Row> rows;
    if (model.plan()) {
        for (const auto& group : model.plan()->groups) {
            // A group with songsOK 3 is installable unless it already exists; with songsOK 0 it is
            // not installable either way.
            QVariantMap row{{"name", V::text(group.name)},
                            {"songsOK", group.songsOK},
                            {"songsBad", group.songsBad},
                            {"bytes", QVariant::fromValue<qint64>(group.bytes)},
                            {"exists", group.exists},
                            {"installable", !group.exists && group.songsOK > 0},
                            {"selected", model.selected().count(group.name) > 0}};
            rows.emplace_back(V::text(group.name), std::move(row));
        }
    }
    update(std::move(rows));
}
