#pragma once

#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantMap>

// A list model whose rows are keyed (a pack id, a group name) and hold named
// values. An update keeps every row whose key stays: it reports only the
// rows whose values changed and removes or inserts rows in place, so a view
// keeps its delegates, its scroll position and its selection while a row's
// progress moves or a row comes or goes. Only a new order of the kept rows
// (or keys that are not unique) resets the list.
class RowModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using Row = std::pair<QString, QVariantMap>;

    // `roles` names every value a row holds; the role "key" is the row's key.
    RowModel(QList<QByteArray> roles, QObject* parent = nullptr);

    void update(std::vector<Row> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The position of the row with this key, or -1.
    Q_INVOKABLE int indexOf(const QString& key) const;

private:
    int count() const { return static_cast<int>(rows_.size()); }
    bool keepsOrder(const std::vector<Row>& rows) const;
    void reset(std::vector<Row> rows);
    void removeDropped(const std::vector<Row>& rows);
    void insertAndChange(std::vector<Row> rows);

    QList<QByteArray> roles_;
    std::vector<Row> rows_;
};
