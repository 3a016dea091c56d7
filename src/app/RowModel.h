#pragma once

#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantMap>

// A list model whose rows are keyed (a pack id, a group name) and hold named
// values. An update with the same keys in the same order changes only the
// rows whose values changed, so a view keeps its delegates, its scroll
// position and its selection while a row's progress moves; any other update
// resets the list.
class RowModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using Row = std::pair<QString, QVariantMap>;

    // `roles` names every value a row holds.
    RowModel(QList<QByteArray> roles, QObject* parent = nullptr);

    void update(std::vector<Row> rows);

    int count() const { return static_cast<int>(rows_.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The values of one row by index or key (for QML and the tests).
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE int indexOf(const QString& key) const;

signals:
    void countChanged();

private:
    QList<QByteArray> roles_;
    std::vector<Row> rows_;
};
