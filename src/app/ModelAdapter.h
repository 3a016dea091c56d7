#pragma once

#include <memory>
#include <vector>

#include <QList>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QWindow>

#include "app/RowModel.h"
#include "model/KelvaneModel.h"
#include "model/ViewText.h"

class QQmlEngine;

// The one object the views see, as the QML singleton `Kelvane` (import
// Kelvane): what they show, read from the model and worded by ViewText, and
// what they do. Its properties are what the views show, its invokables what
// they do; nothing else is on it. States are the enums below, compared in
// QML as `Kelvane.Analysing`.
//
// Every property has its own change signal (or shares one with the few it
// always changes with). After the model announces a change, one event-loop
// turn later (several announcements make one pass), each property is read
// again and only the signals of those whose value changed are emitted, so a
// progress report repaints the progress and nothing else. A pass for
// progress alone comes at most ten times a second. The lists are RowModels
// that change rows in place.
//
// Colours and symbols are names (see ViewText); the views map them. Lives on
// the main thread, beside the model it is given (which must outlive it).
class ModelAdapter final : public QObject {
    Q_OBJECT

public:
    enum Tab { AddTab, OnlineTab, LibraryTab };
    Q_ENUM(Tab)
    enum AddState { AddEmpty, Analysing, PlanShown, ResultShown };
    Q_ENUM(AddState)
    enum OnlineState { CatalogueShown, CatalogueWaiting, CatalogueError };
    Q_ENUM(OnlineState)
    enum LibraryState { GameChooser, MissingFolder, GroupList, LibraryEmpty };
    Q_ENUM(LibraryState)
    // The control at the end of a pack row.
    enum RowControl { RingControl, SpinnerControl, CheckControl, TryAgainControl, GetControl };
    Q_ENUM(RowControl)
    // Return and Escape, where they land and what they do there, in the
    // order of ViewText::Key, KeyPlace and KeyRoute.
    enum Key { ReturnKey, EscapeKey };
    Q_ENUM(Key)
    enum KeyPlace { ViewKeys, MenuKeys, UnderPopoverKeys, PopoverKeys, PopoverLinkKeys, SheetKeys };
    Q_ENUM(KeyPlace)
    enum KeyRoute { NoRoute, ViewDefaultRoute, ViewCancelRoute, ChooseRoute, DismissRoute };
    Q_ENUM(KeyRoute)

private:
    // ---- fixed ----
    Q_PROPERTY(QVariantList helpItems READ helpItems CONSTANT)  // symbol, title, text
    Q_PROPERTY(QVariantMap words READ words CONSTANT)           // ViewText::words by name
    // Full-area messages: symbol, color, title, text.
    Q_PROPERTY(QVariantMap emptyAddMessage READ emptyAddMessage CONSTANT)
    Q_PROPERTY(QVariantMap chooserMessage READ chooserMessage CONSTANT)
    Q_PROPERTY(QVariantMap missingFolderMessage READ missingFolderMessage CONSTANT)
    // tab (a Tab), name, title, symbol, showsSongTotal
    Q_PROPERTY(QVariantList sidebarTabs READ sidebarTabs CONSTANT)
    Q_PROPERTY(QString documentsFooter READ documentsFooter CONSTANT)
    Q_PROPERTY(QString onlineIntro READ onlineIntro CONSTANT)
    // ---- the model's values the views write ----
    Q_PROPERTY(bool showHelp READ showHelp WRITE setShowHelp NOTIFY showHelpChanged)
    Q_PROPERTY(bool showDocuments READ showDocuments WRITE setShowDocuments NOTIFY showDocumentsChanged)
    Q_PROPERTY(QString librarySelection READ librarySelection WRITE setLibrarySelection NOTIFY
                   librarySelectionChanged)
    // ---- window ----
    // The main window's native window, which the sheets stand over.
    Q_PROPERTY(QWindow* window READ window NOTIFY windowChanged)
    Q_PROPERTY(Tab tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(bool canGetOnline READ canGetOnline NOTIFY canGetOnlineChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY installingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)
    // ---- sidebar ----
    Q_PROPERTY(QString gameName READ gameName NOTIFY gameChanged)
    Q_PROPERTY(bool gameRunning READ gameRunning NOTIFY gameChanged)
    Q_PROPERTY(QString sidebarStatus READ sidebarStatus NOTIFY gameChanged)
    Q_PROPERTY(QString sidebarTooltip READ sidebarTooltip NOTIFY gameChanged)
    Q_PROPERTY(QString songTotal READ songTotal NOTIFY songTotalChanged)
    // ---- Add a Pack ----
    Q_PROPERTY(AddState addState READ addState NOTIFY addStateChanged)
    Q_PROPERTY(QVariantMap result READ result NOTIFY resultChanged)  // symbol, color, title, detail, hasGroups
    // ---- plan ----
    Q_PROPERTY(QString planName READ planName NOTIFY planHeaderChanged)
    // The extension of the plan's pack file, for its icon.
    Q_PROPERTY(QString planExtension READ planExtension NOTIFY planHeaderChanged)
    Q_PROPERTY(QString planSummary READ planSummary NOTIFY planHeaderChanged)
    Q_PROPERTY(bool planRefused READ planRefused NOTIFY refusalChanged)
    Q_PROPERTY(QVariantMap refusalMessage READ refusalMessage NOTIFY refusalChanged)
    Q_PROPERTY(QString skippedLabel READ skippedLabel NOTIFY skippedChanged)
    Q_PROPERTY(QStringList skippedLines READ skippedLines NOTIFY skippedChanged)
    Q_PROPERTY(QString skippedMore READ skippedMore NOTIFY skippedChanged)
    Q_PROPERTY(QVariantList badSongs READ badSongs NOTIFY badSongsChanged)  // song, line
    Q_PROPERTY(QString documentsLabel READ documentsLabel NOTIFY documentsLabelChanged)
    Q_PROPERTY(QString folderLine READ folderLine NOTIFY folderLineChanged)
    Q_PROPERTY(QString installLabel READ installLabel NOTIFY installButtonChanged)
    Q_PROPERTY(bool installEnabled READ installEnabled NOTIFY installButtonChanged)
    // ---- documents sheet ----
    Q_PROPERTY(QString documentsCaption READ documentsCaption NOTIFY documentsCaptionChanged)
    // ---- online ----
    Q_PROPERTY(OnlineState onlineState READ onlineState NOTIFY onlineStateChanged)
    Q_PROPERTY(bool catalogLoading READ catalogLoading NOTIFY catalogLoadingChanged)
    Q_PROPERTY(QVariantMap cachedBanner READ cachedBanner NOTIFY cachedBannerChanged)  // symbol, text, tooltip
    Q_PROPERTY(QString updateBanner READ updateBanner NOTIFY updateBannerChanged)
    Q_PROPERTY(QVariantMap catalogError READ catalogError NOTIFY catalogErrorChanged)  // symbol, color, title, text
    Q_PROPERTY(bool offersNewVersion READ offersNewVersion NOTIFY catalogErrorChanged)
    Q_PROPERTY(bool offersAddFromMac READ offersAddFromMac NOTIFY catalogErrorChanged)
    Q_PROPERTY(QString onlineFooter READ onlineFooter NOTIFY onlineFooterChanged)
    // ---- library ----
    Q_PROPERTY(LibraryState libraryState READ libraryState NOTIFY libraryStateChanged)
    Q_PROPERTY(QVariantList gameChoices READ gameChoices NOTIFY gameChoicesChanged)  // title, index
    Q_PROPERTY(QString libraryHeader READ libraryHeader NOTIFY libraryHeaderChanged)
    Q_PROPERTY(QString libraryFooter READ libraryFooter NOTIFY libraryFooterChanged)
    Q_PROPERTY(QVariantMap emptyLibraryMessage READ emptyLibraryMessage NOTIFY emptyLibraryMessageChanged)
    Q_PROPERTY(bool hasSelectedGroup READ hasSelectedGroup NOTIFY hasSelectedGroupChanged)
    Q_PROPERTY(bool trashEnabled READ trashEnabled NOTIFY trashEnabledChanged)

    // Rows: name, caption, captionColor, ticked, enabled.
    Q_PROPERTY(RowModel* groups READ groups CONSTANT)
    // Rows: name, extension, status, statusColor, statusLines, statusTooltip,
    // control (a RowControl), fraction, getTooltip, licence, sourceTitle,
    // installed.
    Q_PROPERTY(RowModel* packs READ packs CONSTANT)
    // Rows: name, detail.
    Q_PROPERTY(RowModel* library READ library CONSTANT)

public:
    // The reveal and link operations go to the given ports; without one
    // they do nothing.
    ModelAdapter(KelvaneModel& model, std::shared_ptr<ModelPorts::Reveal> reveal, std::shared_ptr<ModelPorts::Links> links,
                 QObject* parent = nullptr);

    // Makes the adapter the `Kelvane` singleton of the engine's views.
    void publishTo(QQmlEngine& engine);

    // The main window's native window, for the sheets.
    void setWindow(QWindow* window);

    // Reads every property and list again now and emits the change signals
    // of those that changed.
    void refreshNow();

    // ---- what the views do ----
    Q_INVOKABLE void showTab(ModelAdapter::Tab tab);
    Q_INVOKABLE void chooseFile();
    Q_INVOKABLE void install();
    Q_INVOKABLE void clearPack();
    // Stops the latest job (the model's cancel token); nothing without one.
    Q_INVOKABLE void stop();
    // Ticks or unticks one group of the plan.
    Q_INVOKABLE void setGroupSelected(const QString& name, bool ticked);
    // Clears the result and opens the panel for another pack.
    Q_INVOKABLE void addAnother();
    // A drop on the Add view: refused (false) while busy or without items;
    // otherwise the first item, when it is a local file, is opened on the
    // next event-loop turn, and the drop counts as handled.
    Q_INVOKABLE bool dropURLs(const QList<QUrl>& urls);
    Q_INVOKABLE void loadCatalog(bool force);
    Q_INVOKABLE void installOnline(const QString& packID);
    Q_INVOKABLE void refreshLibrary();
    Q_INVOKABLE void moveToTrash(const QString& groupName);
    // The Delete key: the selected group, when the list holds it.
    Q_INVOKABLE void deleteSelected();
    // The arrow keys in the list: the selection moves `step` rows.
    Q_INVOKABLE void stepLibrarySelection(int step);
    // The arrow keys in the sidebar: the tab `step` rows away is shown.
    Q_INVOKABLE void stepTab(int step);
    Q_INVOKABLE void selectGame(int index);
    Q_INVOKABLE void chooseSongsFolder();
    Q_INVOKABLE void openSongsFolder();
    // The file manager shows the first installed group, the pack file, a
    // library group or the first group of an installed catalogue pack.
    Q_INVOKABLE void revealResult();
    Q_INVOKABLE void revealArchive();
    Q_INVOKABLE void revealGroup(const QString& name);
    Q_INVOKABLE void revealInstalledPack(const QString& id);
    Q_INVOKABLE void openUpdatePage();
    Q_INVOKABLE void openLatestVersion();
    Q_INVOKABLE void openPackSource(const QString& id);
    // Return or Escape pressed at `place`, in any window of the
    // application: the route ViewText::keyRoute gives it. The shown view's
    // default and cancel actions (ViewText::returnAction, escapeAction) are
    // taken here; choosing and closing are left to the caller, whose
    // menu, popover or sheet it is.
    Q_INVOKABLE KeyRoute pressKey(KeyPlace place, Key key);
    // The documents of the shown plan (name, path, body), read when the
    // sheet opens; and the one it shows for a chosen index.
    Q_INVOKABLE QVariantList documents() const;
    Q_INVOKABLE int shownDocument(int index, int count) const;
    // The part of the screen at a point (global coordinates) that windows
    // may cover, where popups are placed.
    Q_INVOKABLE QRect screenArea(const QPointF& at) const;

    // ---- properties ----
    QVariantList helpItems() const;
    QVariantMap words() const;
    QVariantMap emptyAddMessage() const;
    QVariantMap chooserMessage() const;
    QVariantMap missingFolderMessage() const;
    QVariantList sidebarTabs() const;
    QString documentsFooter() const;
    QString onlineIntro() const;
    bool showHelp() const;
    void setShowHelp(bool shown);
    bool showDocuments() const;
    void setShowDocuments(bool shown);
    QString librarySelection() const;
    void setLibrarySelection(const QString& name);
    QWindow* window() const { return window_; }
    Tab tab() const;
    bool canGetOnline() const;
    bool installing() const;
    double progress() const;
    QString progressText() const;
    QString gameName() const;
    bool gameRunning() const;
    QString sidebarStatus() const;
    QString sidebarTooltip() const;
    QString songTotal() const;
    AddState addState() const;
    QVariantMap result() const;
    QString planName() const;
    QString planExtension() const;
    QString planSummary() const;
    bool planRefused() const;
    QVariantMap refusalMessage() const;
    QString skippedLabel() const;
    QStringList skippedLines() const;
    QString skippedMore() const;
    QVariantList badSongs() const;
    QString documentsLabel() const;
    QString folderLine() const;
    QString installLabel() const;
    bool installEnabled() const;
    QString documentsCaption() const;
    OnlineState onlineState() const;
    bool catalogLoading() const;
    QVariantMap cachedBanner() const;
    QString updateBanner() const;
    QVariantMap catalogError() const;
    bool offersNewVersion() const;
    bool offersAddFromMac() const;
    QString onlineFooter() const;
    LibraryState libraryState() const;
    QVariantList gameChoices() const;
    QString libraryHeader() const;
    QString libraryFooter() const;
    QVariantMap emptyLibraryMessage() const;
    bool hasSelectedGroup() const;
    bool trashEnabled() const;

    RowModel* groups() { return &groups_; }
    RowModel* packs() { return &packs_; }
    RowModel* library() { return &library_; }

signals:
    // The views' open menus are to close (a press elsewhere in the window).
    void menusDismissed();
    void showHelpChanged();
    void showDocumentsChanged();
    void librarySelectionChanged();
    void windowChanged();
    void tabChanged();
    void canGetOnlineChanged();
    void installingChanged();
    void progressChanged();
    void progressTextChanged();
    void gameChanged();
    void songTotalChanged();
    void addStateChanged();
    void resultChanged();
    void planHeaderChanged();
    void refusalChanged();
    void skippedChanged();
    void badSongsChanged();
    void documentsLabelChanged();
    void folderLineChanged();
    void installButtonChanged();
    void documentsCaptionChanged();
    void onlineStateChanged();
    void catalogLoadingChanged();
    void cachedBannerChanged();
    void updateBannerChanged();
    void catalogErrorChanged();
    void onlineFooterChanged();
    void libraryStateChanged();
    void gameChoicesChanged();
    void libraryHeaderChanged();
    void libraryFooterChanged();
    void emptyLibraryMessageChanged();
    void hasSelectedGroupChanged();
    void trashEnabledChanged();

private:
    bool hasSongsDir() const { return model_.songsDir().has_value(); }
    void schedule(KelvaneModel::Field field);
    void announceChangedProperties();
    void updateLists();
    // The roles of each list, named where its rows are made.
    static QList<QByteArray> groupRoles();
    static QList<QByteArray> packRoles();
    static QList<QByteArray> libraryRoles();
    const CatalogPack* findPack(const QString& id) const;
    void openLink(const std::string& link);
    ViewText::KeyContext shownView() const;
    void perform(ViewText::KeyAction action);

    KelvaneModel& model_;
    std::shared_ptr<ModelPorts::Reveal> reveal_;
    std::shared_ptr<ModelPorts::Links> links_;
    RowModel groups_;
    RowModel packs_;
    RowModel library_;
    // Each notifying property's value as last announced, by property index.
    std::vector<QVariant> announced_;
    QTimer pass_;
    QElapsedTimer lastPass_;
    QPointer<QWindow> window_;
};
