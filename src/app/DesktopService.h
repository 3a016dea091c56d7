#pragma once

#include <QDBusAbstractAdaptor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "model/KelvaneModel.h"

// The running window on the session bus, under the desktop entry's name
// (the bundle identifier), as org.freedesktop.Application: the desktop
// hands files over with Open, and Activate brings the window forward.
class DesktopService final : public QObject {
    Q_OBJECT
public:
    DesktopService(KelvaneModel& model, QWidget* window, QObject* parent = nullptr);

    // Takes the bus name and exports the object; false when there is no
    // session bus or another Kelvane window holds the name.
    bool registerOnBus();

    // A list of URIs handed over: the first one, made a file path, goes to
    // the model; the others are ignored.
    void open(const QStringList& uris);
    void activate();

    static QString busName();
    static QString objectPath();

private:
    KelvaneModel& model_;
    QWidget* window_;
};

class ApplicationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(DesktopService* service);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

private:
    DesktopService* service_;
};
