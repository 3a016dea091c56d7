#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <utility>
#include <vector>

class KelvaneModel;

// A list model of rows that each have a key: an update keeps every row
// whose key stays, reports only the rows whose values changed, and removes
// or inserts rows in place; only a reordering of the kept rows resets the
// list. Each role is a value of the row's map under the role's name.
class ModelAdapterKeyedList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using Row = std::pair<QString, QVariantMap>;

    ModelAdapterKeyedList(std::vector<QByteArray> roles, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    // The row's values by position, or an empty map.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The position of the row with this key, or -1.
    Q_INVOKABLE int indexOf(const QString& key) const;

    void update(std::vector<Row> rows);

signals:
    void countChanged();

private:
    bool sameOrderOfKeptRows(const std::vector<Row>& rows) const;

    std::vector<QByteArray> roles_;
    std::vector<Row> rows_;
};

// The catalogue's packs, keyed by id, each with its row state and its
// installed groups. Roles: the pack's fields (id, name, license, source,
// songs, file, bytes, sha256, url), then state, fraction, received,
// stateText, installedGroups, installed.
class ModelAdapterPackList final : public ModelAdapterKeyedList {
    Q_OBJECT
public:
    explicit ModelAdapterPackList(QObject* parent);
    void refresh(const KelvaneModel& model);
};

// The library's groups, keyed by name. Roles: name, url, songs, bytes,
// selected.
class ModelAdapterLibraryList final : public ModelAdapterKeyedList {
    Q_OBJECT
public:
    explicit ModelAdapterLibraryList(QObject* parent);
    void refresh(const KelvaneModel& model);
};

// The shown plan's groups, keyed by name. Roles: name, songsOK, songsBad,
// bytes, exists, installable, selected.
class ModelAdapterPlanGroupList final : public ModelAdapterKeyedList {
    Q_OBJECT
public:
    explicit ModelAdapterPlanGroupList(QObject* parent);
    void refresh(const KelvaneModel& model);
};
