#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QVariant>

// One value of a list's row, read as a view reads it: the role's number from
// the list's role names, then the row's data for it. Nothing for a role the
// list does not name or a row it does not hold.
inline QVariant rowValue(const QAbstractItemModel& list, int row, const QByteArray& role) {
    const int number = list.roleNames().key(role, -1);
    if (number < 0) return {};
    return list.data(list.index(row, 0), number);
}
