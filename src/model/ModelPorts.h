#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/Catalog.h"
#include "catalog/CatalogTypes.h"
#include "core/CancelToken.h"
#include "install/GameLocator.h"

// Everything the desktop model asks of the desktop and the system, each
// behind one small interface that the model is given. All of them are
// called on the main thread only, except where a port says otherwise.
namespace ModelPorts {

// User settings of the program's own domain, as texts: the model keeps
// "tab" and "songsDir" there, the window its frame ("NSWindow Frame
// KelvaneMain").
class Settings {
public:
    virtual ~Settings() = default;
    // The value when it is a text; nothing when absent or of another type.
    virtual std::optional<std::string> text(const std::string& key) = 0;
    virtual void setText(const std::string& key, const std::string& value) = 0;
};

// The system's alert sound.
class Beep {
public:
    virtual ~Beep() = default;
    virtual void beep() = 0;
};

// The application's tile (the Dock on the Mac, the launcher on Linux).
class Tile {
public:
    virtual ~Tile() = default;
    // Shows the badge text, or removes the badge with nothing.
    virtual void setBadge(const std::optional<std::string>& text) = 0;
    // Whether the application is the active one.
    virtual bool isActive() = 0;
    // An informational request for the user's attention.
    virtual void requestAttention() = 0;
};

// The list of recently opened documents (File > Open Recent).
class RecentDocuments {
public:
    virtual ~RecentDocuments() = default;
    virtual void note(const std::filesystem::path& file) = 0;
    // The documents kept, newest first.
    virtual std::vector<std::filesystem::path> list() = 0;
    // Forgets every one of them.
    virtual void clear() = 0;
};

// An alert; shown as a sheet on the window when there is one, else modal.
struct Alert {
    enum class Style { warning, informational, critical };
    Style style = Style::warning;
    std::string messageText;
    std::string informativeText;
    // In order, the first is the default button; none means one default
    // "OK" button.
    std::vector<std::string> buttons;
    // The window title; the program's name when empty.
    std::string title;
    // A symbol of the window's own set, shown in place of the style's icon;
    // none when empty.
    std::string symbol;
};

// An open panel.
struct OpenPanel {
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    // File-name extensions offered; empty means any file.
    std::vector<std::string> allowedFileTypes;
    std::string prompt;
    std::string message;
    // Start in the user's Downloads folder when the system names one.
    bool startInDownloads = false;
};

// Alerts and open panels, which answer later on the main thread.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // `answer`, when given, receives the index of the button pressed (0 is
    // the first button).
    virtual void alert(const Alert& alert, std::function<void(int button)> answer) = 0;
    // `answer` receives the chosen item, or nothing when the panel was
    // cancelled; the model's `present` routine is built on this.
    virtual void open(const OpenPanel& panel, std::function<void(std::optional<std::filesystem::path>)> answer) = 0;
};

// The file manager's window.
class Reveal {
public:
    virtual ~Reveal() = default;
    // Shows the item selected in a file-manager window.
    virtual void reveal(const std::filesystem::path& item) = 0;
};

// The default browser.
class Links {
public:
    virtual ~Links() = default;
    // Opens a link from a catalogue or a pack, only when its text starts
    // with exactly "https:"; false when it was ignored.
    virtual bool open(const std::string& link) = 0;
};

// The user's home folder, which the window writes as "~" in the paths it
// shows.
class Home {
public:
    virtual ~Home() = default;
    virtual std::string folder() = 0;
};

// The user's Trash.
class Trash {
public:
    virtual ~Trash() = default;
    // Moves the item to the Trash; the failure's description for the user,
    // or nothing on success.
    virtual std::optional<std::string> moveToTrash(const std::filesystem::path& item) = 0;
};

// One running application as the system lists it.
struct RunningApplication {
    // Its bundle folder, when it has one.
    std::optional<std::filesystem::path> bundleURL;
};

// The running applications, for the games' running flags.
class Applications {
public:
    virtual ~Applications() = default;
    virtual std::vector<RunningApplication> running(const std::string& bundleID) = 0;
};

// The songs-changed notification to the game.
class SongsChanged {
public:
    virtual ~SongsChanged() = default;
    virtual void post(const std::string& folderPath) = 0;
};

// The installed games (GameLocator::locate on a real system).
class Games {
public:
    virtual ~Games() = default;
    virtual std::vector<GameInstall> locate() = 0;
};

// Loading the catalogue. Called on the "kelvane.catalogue" queue, never on
// the main thread. `stop` is cancelled only when the model goes away; a
// load may then end at once, with any result (nobody reads it).
class CatalogSource {
public:
    virtual ~CatalogSource() = default;
    virtual Catalog::LoadResult load(CatalogDate now, const CancelToken& stop) = 0;
};

// The clock of the Get rule and of the catalogue load. Any thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual CatalogDate now() = 0;
};

}  // namespace ModelPorts

// The ports of one model. A missing port does nothing (reads give
// nothing), so the command line's self-test builds a model with none.
struct ModelEnvironment {
    std::shared_ptr<ModelPorts::Settings> settings;
    std::shared_ptr<ModelPorts::Beep> beep;
    std::shared_ptr<ModelPorts::Tile> tile;
    std::shared_ptr<ModelPorts::RecentDocuments> recent;
    std::shared_ptr<ModelPorts::Dialogs> dialogs;
    std::shared_ptr<ModelPorts::Reveal> reveal;
    std::shared_ptr<ModelPorts::Links> links;
    std::shared_ptr<ModelPorts::Home> home;
    std::shared_ptr<ModelPorts::Trash> trash;
    std::shared_ptr<ModelPorts::Applications> applications;
    std::shared_ptr<ModelPorts::SongsChanged> songsChanged;
    std::shared_ptr<ModelPorts::Games> games;
    std::shared_ptr<ModelPorts::CatalogSource> catalogSource;
    std::shared_ptr<ModelPorts::Clock> clock;

    // The ports that need no window: settings, recent documents, the home
    // folder, the Trash, running applications, the songs-changed signal,
    // the game locator, the built-in catalogue and the system clock. Beep,
    // tile, dialogs, reveal and links are left empty for the window to fill.
    static ModelEnvironment system();
};
