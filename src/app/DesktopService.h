#pragma once

#include <QDBusAbstractAdaptor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include "model/KelvaneModel.h"

// The running window on the session bus, under the desktop entry's name
// (the bundle identifier), as org.freedesktop.Application: the desktop
// hands files over with Open, and Activate brings the window forward. One
// window per session bus: a second start finds the name taken and asks the
// running window to show itself.
class DesktopService final : public QObject {
    Q_OBJECT
public:
    // Not yet attached to a model and a window: what comes over the bus
    // meanwhile waits for attach.
    explicit DesktopService(QObject* parent = nullptr);
    DesktopService(KelvaneModel& model, QWidget* window, QObject* parent = nullptr);

    // Who holds the bus name once it was asked for: this process, another
    // Kelvane window (the running one), or nobody, without a session bus.
    enum class Claim { ours, running, noBus };
    // Exports the object, then asks for the bus name without queueing for
    // it, so that a call the bus started this process for finds the object.
    // The object is withdrawn again when the name is not ours.
    Claim registerOnBus();
    // Asks the window that holds the bus name to show itself, and waits a
    // few seconds at most for its answer.
    static void activateRunning();

    // The model files go to and the window to show; files handed over
    // before are opened now.
    void attach(KelvaneModel& model, QWidget* window);

    // A list of URIs handed over: the first one, made a file path, goes to
    // the model; the others are ignored.
    void open(const QStringList& uris);
    // Shows the window, minimised or not, in front.
    void activate();

    static QString busName();
    static QString objectPath();

private:
    KelvaneModel* model_ = nullptr;
    QPointer<QWidget> window_;
    // Files handed over before attach; the latest list only.
    QStringList pending_;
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
