#include <filesystem>

#include "cli/Cli.h"
#include "cli/Commands.h"
#include "install/GameLocator.h"
#include "install/GameNotifier.h"

namespace Commands {

int install(const Invocation& invocation) { return notBuilt(invocation); }

int locate(const Invocation&) {
    nlohmann::json games = nlohmann::json::array();
    for (const GameInstall& game : GameLocator::locate()) games.push_back(game.json());
    CLI::emit({{"games", games}});
    return 0;
}

int notifyGame(const Invocation& invocation) {
    if (!invocation.songsDir) return CLI::usage();
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(*invocation.songsDir, error);
    std::string target = error ? invocation.songsDir->string() : resolved.string();
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    GameNotifier::post(target);
    CLI::emit({{"notified", invocation.songsDir->string()}});
    return 0;
}

}  // namespace Commands
