/*
 * Builds the objects behind one window, wires them together and takes them down in a fixed order.
 * The constructor completes the environment's ports first, puts the model, adapter and engine on
 * top of them, and makes the guard and the window last, because each step uses what the earlier
 * ones made. start() is a separate call, so the caller can connect to the window and the model
 * before the model runs.
 */
#include "app/WindowParts.h"

#include <QQuickStyle>
#include <QToolButton>

#include "app/ModelAdapterQueue.h"
#include "app/PackIconProvider.h"
#include "app/QtText.h"
#include "app/SymbolProvider.h"
#include "core/BuildSettings.h"

namespace {

template <typename Port>
void fill(std::shared_ptr<Port>& slot, std::shared_ptr<Port> value) {
    // A port that is already set wins. The default is still constructed by the caller and then
    // dropped.
    if (!slot) slot = std::move(value);
}

}  // namespace

WindowParts::WindowParts() : WindowParts(Options{ModelEnvironment::system(), {}, {}}) {}

WindowParts::WindowParts(Options options)
    : portWindow_(std::make_shared<PortWindow>()), beep_(std::make_shared<QtBeep>()),
      tile_(std::make_shared<QtTile>(portWindow_, desktopEntry())), environment_(std::move(options.environment)) {
    const auto system = ModelEnvironment::system();
    fill(environment_.settings, system.settings);
    fill(environment_.recent, system.recent);
    fill(environment_.home, system.home);
    fill(environment_.trash, system.trash);
    fill(environment_.applications, system.applications);
    fill(environment_.songsChanged, system.songsChanged);
    fill(environment_.games, system.games);
    fill(environment_.catalogSource, system.catalogSource);
    fill(environment_.clock, system.clock);
    // The port type is named because the argument is a pointer to the Qt class, so deduction from
    // both arguments would disagree.
    fill<ModelPorts::Beep>(environment_.beep, beep_);
    fill<ModelPorts::Tile>(environment_.tile, tile_);
    fill<ModelPorts::Dialogs>(environment_.dialogs, std::make_shared<QtDialogs>(portWindow_));
    fill<ModelPorts::Reveal>(environment_.reveal, std::make_shared<QtReveal>());
    fill<ModelPorts::Links>(environment_.links, std::make_shared<QtLinks>());

    // One fixed look for the views, whatever the desktop.
    QQuickStyle::setStyle("Basic");
    auto queues = std::move(options.queues);
    if (!queues.main) queues.main = std::make_unique<ModelAdapterQueue>();
    // Only the main queue is carried over here; without a work queue, any other queue in the
    // options is replaced.
    if (!queues.work) queues = ModelQueues::threads(std::move(queues.main));
    model_ = std::make_unique<KelvaneModel>(environment_, std::move(queues));
    adapter_ = std::make_unique<ModelAdapter>(*model_, environment_.reveal, environment_.links);
    engine_ = std::make_unique<QQmlEngine>();
    // The engine takes ownership of its image providers.
    engine_->addImageProvider("symbol", new SymbolProvider);
    engine_->addImageProvider("packicon", new PackIconProvider);
    adapter_->publishTo(*engine_);

    auto ask = options.askToQuit;
    // The window does not exist yet; the lambda reads window_ when the question is asked.
    if (!ask) ask = [this] { return QuitGuard::askUser(window_.get()); };
    guard_ = std::make_unique<QuitGuard>(*model_, ask);
    window_ = std::make_unique<MainWindow>(*model_, *engine_, *guard_, environment_);
    // The tile and the dialogs have shared this holder since before the window was made.
    portWindow_->set(window_.get());
    QObject::connect(window_.get(), &MainWindow::windowHandleChanged, adapter_.get(), &ModelAdapter::setWindow);
    QObject::connect(window_.get(), &MainWindow::pressedOutsideContent, adapter_.get(), &ModelAdapter::menusDismissed);
    // The connection reports later changes only, so the present handle is passed by hand.
    adapter_->setWindow(window_->windowHandle());
    std::vector<QWidget*> stops;
    for (auto* button : window_->toolbarButtons()) stops.push_back(button);
    stops.push_back(window_->sidebarView());
    stops.push_back(window_->contentView());
    focusChain_ = std::make_unique<FocusChain>(std::move(stops));

    runningPoll_.setInterval(2000);
    QObject::connect(&runningPoll_, &QTimer::timeout, [this] { model_->updateRunning(); });
}

WindowParts::~WindowParts() {
    // The poll's lambda uses model_, so it stops before anything goes.
    runningPoll_.stop();
    focusChain_.reset();
    window_.reset();
    guard_.reset();
    engine_.reset();
    adapter_.reset();
    model_.reset();
}

void WindowParts::start() {
    model_->start();
    runningPoll_.start();
    window_->syncChrome();
}

QString WindowParts::desktopEntry() {
    return qtText(BuildSettings::bundleIdentifier) + ".desktop";
}
