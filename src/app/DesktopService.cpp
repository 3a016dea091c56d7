/*
 * Puts this process on the session bus and turns the calls arriving there into opened packs and a
 * raised window. The adaptor's slots only forward to DesktopService, which needs a model and a
 * window from attach before it can act. Until then a file list waits in pending_, while a plain
 * Activate has no effect.
 */
#include "app/DesktopService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>
#include <QWidget>

#include <utility>

#include "app/QtText.h"
#include "core/BuildSettings.h"

// The adaptor must be a child of this object: ExportAdaptors looks for it there, and the parent
// deletes it.
DesktopService::DesktopService(QObject* parent) : QObject(parent) { new ApplicationAdaptor(this); }

DesktopService::DesktopService(KelvaneModel& model, QWidget* window, QObject* parent) : DesktopService(parent) {
    attach(model, window);
}

void DesktopService::attach(KelvaneModel& model, QWidget* window) {
    model_ = &model;
    window_ = window;
    // The model is set first, or open would store the list again; exchange empties pending_ so it
    // is opened once.
    if (!pending_.isEmpty()) open(std::exchange(pending_, {}));
}

QString DesktopService::busName() { return qtText(BuildSettings::bundleIdentifier); }

// A name such as "a.b.C" gives "/a/b/C".
QString DesktopService::objectPath() { return "/" + QString(busName()).replace('.', '/'); }

DesktopService::Claim DesktopService::registerOnBus() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return Claim::noBus;
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors)) return Claim::noBus;
    const auto reply = bus.interface()->registerService(busName(), QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return Claim::ours;
    bus.unregisterObject(objectPath());
    // A valid reply other than ServiceRegistered means another process holds the name; an invalid
    // one means the bus gave no answer to rely on.
    return reply.isValid() ? Claim::running : Claim::noBus;
}

void DesktopService::activateRunning() {
    auto call = QDBusMessage::createMethodCall(busName(), objectPath(), "org.freedesktop.Application", "Activate");
    QVariantMap platformData;
    // The desktop's start-up notice, when this start has one, goes with the
    // request as the platform data the interface defines.
    if (const auto id = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !id.isEmpty())
        platformData.insert("desktop-startup-id", id);
    call << platformData;
    // A window still starting shows itself once it has started, whatever
    // it answers now.
    QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

void DesktopService::open(const QStringList& uris) {
    if (uris.isEmpty()) return;
    if (!model_) {
        pending_ = uris;
        return;
    }
    const QUrl url(uris.front());
    // Files only; a plain path is taken as one too.
    if (url.isLocalFile())
        model_->openPack(url.toLocalFile().toStdString());
    else if (url.scheme().isEmpty() && uris.front().startsWith('/'))
        model_->openPack(uris.front().toStdString());
    activate();
}

void DesktopService::activate() {
    if (!window_) return;
    // Clears just the minimised bit, so a maximised window comes back maximised.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

ApplicationAdaptor::ApplicationAdaptor(DesktopService* service) : QDBusAbstractAdaptor(service), service_(service) {}

void ApplicationAdaptor::Activate(const QVariantMap&) { service_->activate(); }

void ApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&) { service_->open(uris); }

// Belongs to the interface, so a caller gets an empty reply rather than an unknown-method error.
void ApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {}
