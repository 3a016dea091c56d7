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

    // Who holds the bus name once it was asked for: this process, another
    // Kelvane window (the running one), or nobody, without a session bus.
    enum class Claim { ours, running, noBus };
    // Asks for the bus name, never queueing for it. Called before the window
    // is made: calls that come meanwhile wait for the event loop.
    static Claim claimName();
    // Asks the window that holds the bus name to show itself, and waits a
    // few seconds at most for its answer.
    static void activateRunning();

    // Exports the object and takes the bus name (kept when claimed before);
    // false when there is no session bus or another Kelvane window holds
    // the name.
    bool registerOnBus();

    // A list of URIs handed over: the first one, made a file path, goes to
    // the model; the others are ignored.
    void open(const QStringList& uris);
    // Shows the window, minimised or not, in front.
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
