#include "app/WindowApp.h"

#include <clocale>
#include <memory>

#include <QApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QTimer>

#include "app/DesktopPorts.h"
#include "app/DesktopService.h"
#include "app/MainWindow.h"
#include "app/WindowParts.h"
#include "model/KelvaneModel.h"

namespace WindowApp {

int run(const char* programPath) {
    // Qt draws its own dialogs and controls, whatever the desktop.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    int argc = 1;
    char* argv[] = {const_cast<char*>(programPath), nullptr};
    QApplication application(argc, argv);
    // QApplication's constructor sets the locale from the environment.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Kelvane");
    QGuiApplication::setDesktopFileName(DesktopService::busName());
    QApplication::setWindowIcon(QIcon(":/kelvane/icon.svg"));

    // One window per session bus: a second start shows the running one.
    DesktopService service;
    if (service.registerOnBus() == DesktopService::Claim::running) {
        DesktopService::activateRunning();
        return 0;
    }

    WindowParts parts;
    MainWindow& window = parts.window();
    QObject::connect(&window, &MainWindow::quitApproved, &application, &QApplication::quit, Qt::QueuedConnection);
    service.attach(parts.model(), &window);

    window.show();
    window.raise();
    window.activateWindow();
    parts.start();
    return application.exec();
}

}  // namespace WindowApp
