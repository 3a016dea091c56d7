#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "model/ModelPorts.h"

// The Qt ends of the model's desktop ports: the alert sound, the launcher
// tile, alerts and open panels, and the file manager. All of them run on
// the main thread and attach to the main window once it is given.

// The window the dialogs attach to and the tile asks for attention for.
// Shared by the ports; the window sets it when it is made.
class PortWindow {
public:
    void set(QWidget* window) { window_ = window; }
    QWidget* get() const { return window_.data(); }

private:
    QPointer<QWidget> window_;
};

class QtBeep final : public ModelPorts::Beep {
public:
    void beep() override;
    // Beeps so far (the window tests count them).
    int count() const { return count_; }

private:
    int count_ = 0;
};

// The badge text is kept (the tests read it) and shown as the launcher
// entry's progress where the desktop offers the Unity launcher-entry
// interface: "13%" shows as 0.13 of the bar; no badge hides the bar. A
// badge equal to the one sent before sends nothing.
class QtTile final : public ModelPorts::Tile {
public:
    QtTile(std::shared_ptr<PortWindow> window, QString desktopEntry);

    void setBadge(const std::optional<std::string>& text) override;
    bool isActive() override;
    void requestAttention() override;

    const std::optional<std::string>& badge() const { return badge_; }
    int attentionRequests() const { return attention_; }
    // The object path the launcher-entry signals come from.
    static QString launcherPath();

private:
    void sendProgress(const std::optional<std::string>& text) const;

    std::shared_ptr<PortWindow> window_;
    QString appURI_;
    std::optional<std::string> badge_;
    // The badge the launcher was last told of; none before the first.
    std::optional<std::optional<std::string>> sent_;
    int attention_ = 0;
};

// Alerts as window-modal message boxes, open panels as window-modal Qt file
// dialogs (never the desktop's own); modal when there is no window. Allowed
// extensions match in any letter case.
class QtDialogs final : public ModelPorts::Dialogs {
public:
    explicit QtDialogs(std::shared_ptr<PortWindow> window) : window_(std::move(window)) {}

    void alert(const ModelPorts::Alert& alert, std::function<void(int button)> answer) override;
    void open(const ModelPorts::OpenPanel& panel,
              std::function<void(std::optional<std::filesystem::path>)> answer) override;

    // The name filter of an open panel for the given extensions, such as
    // "Song packs (*.[zZ][iI][pP] *.7[zZ])"; empty for any file.
    static QString nameFilter(const std::vector<std::string>& extensions);
    // The folder an open panel starts in: the Downloads folder when the
    // panel asks for it and it exists, otherwise the home folder.
    static QString startFolder(const ModelPorts::OpenPanel& panel);

private:
    std::shared_ptr<PortWindow> window_;
};

// Shows an item selected in the file manager through
// org.freedesktop.FileManager1.ShowItems; when no file manager answers,
// opens the folder that holds the item. Never opens the item itself.
class QtReveal final : public ModelPorts::Reveal {
public:
    void reveal(const std::filesystem::path& item) override;
};

// Opens links in the default browser; a text that is not a valid URL is
// ignored too.
class QtLinks final : public ModelPorts::Links {
public:
    bool open(const std::string& link) override;
};
