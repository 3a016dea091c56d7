/*
 * Turns a complete new list of rows into the smallest steps a view can follow. An update first
 * compares the keys of the old and the new rows. If the kept ones are in the same order, the
 * dropped rows go first, and then one pass inserts the new ones and reports changed values;
 * otherwise the list is reset. The removal has to come first, since the pass relies on holding
 * kept rows only.
 */
#include "app/RowModel.h"

#include <QSet>

namespace {

QSet<QString> keysOf(const std::vector<RowModel::Row>& rows) {
    QSet<QString> keys;
    for (const auto& row : rows) keys.insert(row.first);
    return keys;
}

// The keys of `rows` that `other` holds too, in the order of `rows`.
std::vector<QString> keptKeys(const std::vector<RowModel::Row>& rows, const QSet<QString>& other) {
    std::vector<QString> kept;
    for (const auto& row : rows)
        if (other.contains(row.first)) kept.push_back(row.first);
    return kept;
}

}  // namespace

RowModel::RowModel(QList<QByteArray> roles, QObject* parent) : QAbstractListModel(parent), roles_(std::move(roles)) {
    // The key takes place 0, so the named roles start at Qt::UserRole + 1.
    roles_.prepend("key");
}

void RowModel::update(std::vector<Row> rows) {
    if (keepsOrder(rows)) {
        removeDropped(rows);
        insertAndChange(std::move(rows));
    } else {
        reset(std::move(rows));
    }
}

bool RowModel::keepsOrder(const std::vector<Row>& rows) const {
    const auto oldKeys = keysOf(rows_);
    const auto newKeys = keysOf(rows);
    // A set holds each key once, so fewer keys than rows shows a duplicate: rows A, A, B give 2
    // keys for 3 rows.
    if (oldKeys.size() != count() || newKeys.size() != static_cast<qsizetype>(rows.size()))
        return false;  // keys that are not unique: no row to keep
    // From A, B, C to A, C, D both sides keep A, C and the update runs in place; to C, A the sides
    // differ and it resets.
    return keptKeys(rows_, newKeys) == keptKeys(rows, oldKeys);
}

void RowModel::reset(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void RowModel::removeDropped(const std::vector<Row>& rows) {
    const auto newKeys = keysOf(rows);
    // Going from the end keeps the positions still to be visited unchanged by a removal.
    for (int i = count() - 1; i >= 0; --i) {
        if (newKeys.contains(rows_[static_cast<std::size_t>(i)].first)) continue;
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
}

// The kept rows are in the new order already: the new ones go in at their
// place, and the kept ones whose values changed are reported.
void RowModel::insertAndChange(std::vector<Row> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int at = static_cast<int>(i);
        if (i < rows_.size() && rows_[i].first == rows[i].first) {
            if (rows_[i].second == rows[i].second) continue;
            rows_[i].second = std::move(rows[i].second);
            emit dataChanged(index(at), index(at));
            continue;
        }
        // A different key here can only be a new row. With A, C held and A, B, C wanted, B goes in
        // at 1 and C then matches at 2.
        beginInsertRows({}, at, at);
        rows_.insert(rows_.begin() + at, std::move(rows[i]));
        endInsertRows();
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

int RowModel::indexOf(const QString& key) const {
    for (int i = 0; i < count(); ++i)
        if (rows_[static_cast<std::size_t>(i)].first == key) return i;
    return -1;
}
