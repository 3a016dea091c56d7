/*
 * Serves keyed rows to Qt views and limits what an update reports. The role list given by the
 * owner gets "key" put in front, and data and roleNames both count on that place. Keys live beside
 * the value maps, so they are compared without looking into the values.
 */
#include "app/RowModel.h"

#include <algorithm>

RowModel::RowModel(QList<QByteArray> roles, QObject* parent) : QAbstractListModel(parent), roles_(std::move(roles)) {
    // "key" takes Qt::UserRole itself, and the first role given by the owner becomes Qt::UserRole
    // + 1.
    roles_.prepend("key");
}

void RowModel::update(std::vector<Row> rows) {
    // Sizes are compared first because std::equal would otherwise run past the end of rows_ when
    // more rows come in.
    const bool sameKeys = rows.size() == rows_.size() &&
                          std::equal(rows.begin(), rows.end(), rows_.begin(),
                                     [](const Row& a, const Row& b) { return a.first == b.first; });
    if (!sameKeys) {
        const bool countChanges = rows.size() != rows_.size();
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        if (countChanges) emit countChanged();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].second == rows_[i].second) continue;
        // Stored before dataChanged, since views read the new value while handling it.
        rows_[i].second = std::move(rows[i].second);
        const auto at = index(static_cast<int>(i));
        emit dataChanged(at, at);
    }
}

int RowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    const int at = role - Qt::UserRole;
    if (at == 0) return row.first;
    if (at < 0 || at >= roles_.size()) return {};
    return row.second.value(QString::fromLatin1(roles_[at]));
}

QHash<int, QByteArray> RowModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + i, roles_[i]);
    return names;
}

QVariantMap RowModel::get(int row) const {
    if (row < 0 || row >= count()) return {};
    auto values = rows_[static_cast<std::size_t>(row)].second;
    // Added to the copy; the stored map does not hold the key.
    values.insert("key", rows_[static_cast<std::size_t>(row)].first);
    return values;
}

int RowModel::indexOf(const QString& key) const {
    for (int i = 0; i < count(); ++i)
        if (rows_[static_cast<std::size_t>(i)].first == key) return i;
    return -1;
}
