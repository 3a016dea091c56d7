/*
 * Runs the commands that install a pack, list the games found and notify a game about a songs
 * folder. An install is planned by the analyser first, and the installer then works from that
 * plan; the reports of both go out in one JSON object. Its exit code is derived from the
 * installer's result alone.
 */
#include "cli/InstallCommands.h"

#include <filesystem>

#include "cli/Cli.h"
#include "install/GameLocator.h"
#include "install/GameNotifier.h"
#include "install/Installer.h"
#include "pack/PackAnalyzer.h"

namespace Commands {

int install(const Invocation& invocation) {
    // Answered before the pack is analysed, so a line without a songs folder starts no work.
    if (!invocation.songsDir) return CLI::usage();
    const std::filesystem::path file = CLI::operandPath(invocation.option("--install").value_or(""));
    const PackPlanRef plan = PackAnalyzer::analyze(file, invocation.songsDir);

    // "--groups": the names between the commas, unchanged; empty pieces are
    // dropped, so "," alone chooses nothing (not everything).
    std::optional<std::set<std::string>> groups;
    if (auto operand = invocation.option("--groups")) {
        // Makes the set present but empty. Without "--groups" it stays absent, which the installer
        // receives as a different value.
        groups.emplace();
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = operand->find(',', start);
            // The last piece has no comma after it and runs to the end of the text: "A,,B" yields
            // "A", an empty piece and "B", so two names are kept.
            std::string piece = operand->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!piece.empty()) groups->insert(std::move(piece));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }

    const InstallResult result = Installer::install(*plan, groups, *invocation.songsDir, nlohmann::json::object());
    CLI::emit({{"analyze", plan->json()}, {"install", result.json()}});
    return installExitCode(result);
}

int installExitCode(const InstallResult& result) {
    if (!result.error) return 0;
    // An error is tolerated only when something was installed and nothing failed; one entry in
    // failed brings back the error's own code.
    if (!result.installed.empty() && result.failed.empty()) return 0;
    return CLI::exitCode(result.error);
}

int locate(const Invocation&) {
    nlohmann::json games = nlohmann::json::array();
    for (const GameInstall& game : GameLocator::locate()) games.push_back(game.json());
    CLI::emit({{"games", games}});
    return 0;
}

int notifyGame(const Invocation& invocation) {
    if (!invocation.songsDir) return CLI::usage();
    std::error_code error;
    // Links are resolved for the notification, and the folder need not exist. If resolving fails,
    // the unresolved path is posted; the JSON reports the unresolved path in either case.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(*invocation.songsDir, error);
    std::string target = error ? invocation.songsDir->string() : resolved.string();
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    GameNotifier::post(target);
    CLI::emit({{"notified", invocation.songsDir->string()}});
    return 0;
}

}  // namespace Commands
