/*
 * Connects the session bus to the model and the window. Calls from the desktop arrive at the
 * adaptor, which passes them to the service; a file then goes to the model and the window comes
 * forward. `registerOnBus` must succeed before other programs can reach it.
 */
#include "app/DesktopService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QUrl>
#include <QWidget>

#include "core/BuildSettings.h"

DesktopService::DesktopService(KelvaneModel& model, QWidget* window, QObject* parent)
    : QObject(parent), model_(model), window_(window) {
    // Owned by this object as its child; `ExportAdaptors` finds it there.
    new ApplicationAdaptor(this);
}

QString DesktopService::busName() {
    return QString::fromUtf8(BuildSettings::bundleIdentifier.data(),
                             static_cast<qsizetype>(BuildSettings::bundleIdentifier.size()));
}

// A name such as "org.example.App" gives "/org/example/App".
QString DesktopService::objectPath() { return "/" + QString(busName()).replace('.', '/'); }

bool DesktopService::registerOnBus() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // The object is exported before the name is taken, so whoever sees the name can already call
    // it.
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors)) return false;
    return bus.registerService(busName());
}

void DesktopService::open(const QStringList& uris) {
    if (uris.isEmpty()) return;
    const QUrl url(uris.front());
    // Files only; a plain path is taken as one too.
    if (url.isLocalFile())
        model_.openPack(url.toLocalFile().toStdString());
    else if (url.scheme().isEmpty() && uris.front().startsWith('/'))
        model_.openPack(uris.front().toStdString());
    activate();
}

void DesktopService::activate() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

ApplicationAdaptor::ApplicationAdaptor(DesktopService* service) : QDBusAbstractAdaptor(service), service_(service) {}

void ApplicationAdaptor::Activate(const QVariantMap&) { service_->activate(); }

void ApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&) { service_->open(uris); }

void ApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {}
