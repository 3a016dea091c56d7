#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "app/RowModel.h"
#include "model/KelvaneModel.h"

// What the views show, read from the model and worded by ViewText, and what
// the views do beside the model's own operations (those and the published
// values they reach through the model's adapter). One `changed` signal covers every scalar
// property; it is emitted one event-loop turn after the model announces a
// change (several announcements make one signal). The lists are RowModels
// that keep their rows while only a row's values change.
//
// Colours and symbols are names (see ViewText); the views map them.
class ViewState final : public QObject {
    Q_OBJECT

#define KELVANE_VIEW_PROPERTY(type, name) Q_PROPERTY(type name READ name NOTIFY changed)
    // ---- shared ----
    Q_PROPERTY(QVariantList helpItems READ helpItems CONSTANT)
    // The fixed words by name (ViewText::words).
    Q_PROPERTY(QVariantMap words READ words CONSTANT)
    // Full-area messages: symbol, color, title, text.
    Q_PROPERTY(QVariantMap emptyAddMessage READ emptyAddMessage CONSTANT)
    Q_PROPERTY(QVariantMap chooserMessage READ chooserMessage CONSTANT)
    Q_PROPERTY(QVariantMap missingFolderMessage READ missingFolderMessage CONSTANT)
    // tab, title, symbol.
    Q_PROPERTY(QVariantList sidebarTabs READ sidebarTabs CONSTANT)
    // ---- sidebar ----
    KELVANE_VIEW_PROPERTY(bool, gameRunning)
    KELVANE_VIEW_PROPERTY(QString, sidebarStatus)
    KELVANE_VIEW_PROPERTY(QString, sidebarTooltip)
    KELVANE_VIEW_PROPERTY(QString, songTotal)
    // ---- Add a Pack ----
    KELVANE_VIEW_PROPERTY(QString, addState)  // "result", "analyzing", "plan", "empty"
    KELVANE_VIEW_PROPERTY(QVariantMap, result)  // symbol, color, title, detail, hasGroups
    // ---- plan ----
    KELVANE_VIEW_PROPERTY(QString, planName)
    KELVANE_VIEW_PROPERTY(QString, planExtension)
    KELVANE_VIEW_PROPERTY(QString, planSummary)
    KELVANE_VIEW_PROPERTY(bool, planRefused)
    KELVANE_VIEW_PROPERTY(QVariantMap, refusalMessage)
    KELVANE_VIEW_PROPERTY(QString, skippedLabel)
    KELVANE_VIEW_PROPERTY(QStringList, skippedLines)
    KELVANE_VIEW_PROPERTY(QString, skippedMore)
    KELVANE_VIEW_PROPERTY(QVariantList, badSongs)  // song, line
    KELVANE_VIEW_PROPERTY(QString, documentsLabel)
    KELVANE_VIEW_PROPERTY(QString, documentsFooter)
    KELVANE_VIEW_PROPERTY(QString, folderLine)
    KELVANE_VIEW_PROPERTY(QString, installLabel)
    KELVANE_VIEW_PROPERTY(bool, installEnabled)
    // ---- documents sheet ----
    KELVANE_VIEW_PROPERTY(QVariantList, documents)  // name, path, body
    KELVANE_VIEW_PROPERTY(QString, documentsCaption)
    // ---- online ----
    KELVANE_VIEW_PROPERTY(QString, onlineState)  // "catalogue", "waiting", "error"
    KELVANE_VIEW_PROPERTY(QString, onlineIntro)
    KELVANE_VIEW_PROPERTY(QVariantMap, cachedBanner)  // symbol, text, tooltip; empty for none
    KELVANE_VIEW_PROPERTY(QString, updateBanner)
    KELVANE_VIEW_PROPERTY(QVariantMap, catalogError)  // symbol, color, title, text
    KELVANE_VIEW_PROPERTY(bool, offersNewVersion)
    KELVANE_VIEW_PROPERTY(bool, offersAddFromMac)
    KELVANE_VIEW_PROPERTY(QString, onlineFooter)
    // ---- library ----
    KELVANE_VIEW_PROPERTY(QString, libraryState)  // "chooser", "missingFolder", "list", "empty"
    KELVANE_VIEW_PROPERTY(QVariantList, gameChoices)  // title, index
    KELVANE_VIEW_PROPERTY(QString, libraryHeader)
    KELVANE_VIEW_PROPERTY(QString, libraryFooter)
    KELVANE_VIEW_PROPERTY(QVariantMap, emptyLibraryMessage)
    KELVANE_VIEW_PROPERTY(bool, hasSelectedGroup)
#undef KELVANE_VIEW_PROPERTY

    // Rows: name, caption, captionColor, checked, enabled.
    Q_PROPERTY(RowModel* groups READ groups CONSTANT)
    // Rows: name, extension, status, statusColor, statusLines, statusTooltip,
    // control ("ring", "spinner", "check", "tryAgain", "get"), fraction,
    // getTooltip, licence, sourceTitle, installed.
    Q_PROPERTY(RowModel* packs READ packs CONSTANT)
    // Rows: name, detail, path.
    Q_PROPERTY(RowModel* library READ library CONSTANT)

public:
    ViewState(KelvaneModel& model, std::shared_ptr<ModelPorts::Reveal> reveal, QObject* parent = nullptr);

    // Brings every property and list up to date now and emits `changed`.
    void refreshNow();

    // ---- what the views do beside the model's operations ----
    // Clears the result and opens the panel for another pack.
    Q_INVOKABLE void addAnother();
    // A drop on the Add view: refused (false) while busy or without items;
    // otherwise the first item, when it is a local file, is opened on the
    // next event-loop turn, and the drop counts as handled.
    Q_INVOKABLE bool dropURLs(const QList<QUrl>& urls);
    // The file manager shows the first installed group, the pack file, a
    // library group or the first group of an installed catalogue pack.
    Q_INVOKABLE void revealResult();
    Q_INVOKABLE void revealArchive();
    Q_INVOKABLE void revealGroup(const QString& name);
    Q_INVOKABLE void revealInstalledPack(const QString& id);
    // Links, opened only when their text starts with exactly "https:".
    Q_INVOKABLE bool openLink(const QString& text);
    Q_INVOKABLE void openUpdatePage();
    Q_INVOKABLE void openLatestVersion();
    Q_INVOKABLE void openPackSource(const QString& id);
    // The Delete key: the selected group, when the list holds it.
    Q_INVOKABLE void deleteSelected();
    // The index of the document the sheet shows for a chosen index.
    Q_INVOKABLE int shownDocument(int index, int count) const;

    // ---- properties ----
    QVariantList helpItems() const;
    QVariantMap words() const;
    QVariantMap emptyAddMessage() const;
    QVariantMap chooserMessage() const;
    QVariantMap missingFolderMessage() const;
    QVariantList sidebarTabs() const;
    bool gameRunning() const;
    QString sidebarStatus() const;
    QString sidebarTooltip() const;
    QString songTotal() const;
    QString addState() const;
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
    QString documentsFooter() const;
    QString folderLine() const;
    QString installLabel() const;
    bool installEnabled() const;
    QVariantList documents() const;
    QString documentsCaption() const;
    QString onlineState() const;
    QString onlineIntro() const;
    QVariantMap cachedBanner() const;
    QString updateBanner() const;
    QVariantMap catalogError() const;
    bool offersNewVersion() const;
    bool offersAddFromMac() const;
    QString onlineFooter() const;
    QString libraryState() const;
    QVariantList gameChoices() const;
    QString libraryHeader() const;
    QString libraryFooter() const;
    QVariantMap emptyLibraryMessage() const;
    bool hasSelectedGroup() const;

    RowModel* groups() { return &groups_; }
    RowModel* packs() { return &packs_; }
    RowModel* library() { return &library_; }

signals:
    void changed();

private:
    bool hasSongsDir() const { return model_.songsDir().has_value(); }
    void schedule();
    void updateLists();
    const CatalogPack* findPack(const QString& id) const;

    KelvaneModel& model_;
    std::shared_ptr<ModelPorts::Reveal> reveal_;
    RowModel groups_;
    RowModel packs_;
    RowModel library_;
    bool pending_ = false;
};
