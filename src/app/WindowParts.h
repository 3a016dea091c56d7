#pragma once

#include <functional>
#include <memory>

#include <QQmlEngine>
#include <QTimer>

#include "app/DesktopPorts.h"
#include "app/FocusChain.h"
#include "app/ModelAdapter.h"
#include "app/MainWindow.h"
#include "app/ModalFocus.h"
#include "model/KelvaneModel.h"

// Everything of one window, made in order and destroyed in reverse: the
// desktop ports, the model with its queues (the main one on the Qt event
// loop), the model's adapter, the shared QML engine, the quit guard and the
// main window, the one Tab chain through its toolbar and its two views, and
// the keeper that leaves the keyboard with a modal sheet or panel. The views
// see the adapter, and only it, as the singleton `Kelvane`. The window mode
// and the window tests build it alike; a test gives its own ports (games,
// catalogue source, dialogs) and quit answer.
class WindowParts {
public:
    struct Options {
        // Ports that are set are kept; the missing ones get the system's or
        // the Qt ones.
        ModelEnvironment environment;
        // The quit question; the real alert when not set.
        std::function<bool()> askToQuit;
        // The model's queues: the missing main queue runs on the Qt event
        // loop; without a work queue every worker queue is a thread of its
        // own.
        ModelQueues queues;
    };

    WindowParts();
    explicit WindowParts(Options options);
    ~WindowParts();

    KelvaneModel& model() { return *model_; }
    MainWindow& window() { return *window_; }
    ModelAdapter& adapter() { return *adapter_; }
    QuitGuard& guard() { return *guard_; }
    QQmlEngine& engine() { return *engine_; }
    const ModelEnvironment& environment() const { return environment_; }
    std::shared_ptr<QtBeep> beep() const { return beep_; }
    std::shared_ptr<QtTile> tile() const { return tile_; }

    // Starts the model and the running-games poll, and brings the chrome up
    // to date.
    void start();

    // The desktop entry's file name.
    static QString desktopEntry();

private:
    std::shared_ptr<PortWindow> portWindow_;
    std::shared_ptr<QtBeep> beep_;
    std::shared_ptr<QtTile> tile_;
    ModelEnvironment environment_;
    std::unique_ptr<KelvaneModel> model_;
    std::unique_ptr<ModelAdapter> adapter_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QuitGuard> guard_;
    std::unique_ptr<MainWindow> window_;
    QTimer runningPoll_;
    std::unique_ptr<FocusChain> focusChain_;
    ModalFocus modalFocus_;
};
