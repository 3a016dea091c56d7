#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "app/RowModel.h"
#include "model/KelvaneModel.h"

// What the views show, read from the model and worded by ViewText, and the
// operations the views call. One `changed` signal covers every scalar
// property; it is emitted one event-loop turn after the model announces a
// change (several announcements make one signal). The lists are RowModels
// that keep their rows while only a row's values change.
//
// Colours and symbols are names (see ViewText); the views map them.
class ViewState final : public QObject {
    Q_OBJECT

#define KELVANE_VIEW_PROPERTY(type, name) Q_PROPERTY(type name READ name NOTIFY changed)
    // ---- shared ----
    KELVANE_VIEW_PROPERTY(QString, tab)
    KELVANE_VIEW_PROPERTY(bool, busy)
    KELVANE_VIEW_PROPERTY(bool, hasSongsDir)
    Q_PROPERTY(bool showHelp READ showHelp WRITE setShowHelp NOTIFY changed)
    Q_PROPERTY(bool showDocuments READ showDocuments WRITE setShowDocuments NOTIFY changed)
    Q_PROPERTY(QVariantList helpItems READ helpItems CONSTANT)
    // ---- sidebar ----
    KELVANE_VIEW_PROPERTY(QString, gameName)
    KELVANE_VIEW_PROPERTY(bool, gameRunning)
    KELVANE_VIEW_PROPERTY(QString, sidebarStatus)
    KELVANE_VIEW_PROPERTY(QString, sidebarTooltip)
    KELVANE_VIEW_PROPERTY(QString, songTotal)
    // ---- Add a Pack ----
    KELVANE_VIEW_PROPERTY(QString, addState)  // "result", "analyzing", "plan", "empty"
    KELVANE_VIEW_PROPERTY(QVariantMap, result)  // symbol, color, title, detail, hasGroups
    KELVANE_VIEW_PROPERTY(QString, progressText)
    KELVANE_VIEW_PROPERTY(bool, installing)
    KELVANE_VIEW_PROPERTY(double, progress)
    // ---- plan ----
    KELVANE_VIEW_PROPERTY(QString, planName)
    KELVANE_VIEW_PROPERTY(QString, planExtension)
    KELVANE_VIEW_PROPERTY(QString, planSummary)
    KELVANE_VIEW_PROPERTY(bool, planRefused)
    KELVANE_VIEW_PROPERTY(QString, refusalText)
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
    KELVANE_VIEW_PROPERTY(bool, catalogLoading)
    KELVANE_VIEW_PROPERTY(QString, updateBanner)
    KELVANE_VIEW_PROPERTY(QVariantMap, catalogError)  // symbol, color, title, text
    KELVANE_VIEW_PROPERTY(bool, offersNewVersion)
    KELVANE_VIEW_PROPERTY(bool, offersAddFromMac)
    KELVANE_VIEW_PROPERTY(QString, onlineFooter)
    KELVANE_VIEW_PROPERTY(bool, canGetOnline)
    // ---- library ----
    KELVANE_VIEW_PROPERTY(QString, libraryState)  // "chooser", "missingFolder", "list", "empty"
    KELVANE_VIEW_PROPERTY(QVariantList, gameChoices)  // title, index
    KELVANE_VIEW_PROPERTY(QString, libraryHeader)
    KELVANE_VIEW_PROPERTY(QString, libraryFooter)
    KELVANE_VIEW_PROPERTY(QString, libraryEmptyTitle)
    Q_PROPERTY(QString librarySelection READ librarySelection WRITE setLibrarySelection NOTIFY changed)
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

    // ---- operations ----
    Q_INVOKABLE void showTab(const QString& tab);
    Q_INVOKABLE void chooseFile();
    Q_INVOKABLE void clearPack();
    Q_INVOKABLE void addAnother();
    // Stops the latest job, when there is one.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void install();
    Q_INVOKABLE void setGroupTicked(const QString& group, bool ticked);
    // A drop on the Add view: refused (false) while busy or without items;
    // otherwise the first item, when it is a local file, is opened on the
    // next event-loop turn, and the drop counts as handled.
    Q_INVOKABLE bool dropURLs(const QList<QUrl>& urls);
    Q_INVOKABLE void revealResult();
    Q_INVOKABLE void revealArchive();
    Q_INVOKABLE void loadCatalog(bool force);
    Q_INVOKABLE void getPack(const QString& id);
    Q_INVOKABLE void revealInstalledPack(const QString& id);
    Q_INVOKABLE bool openLink(const QString& text);
    Q_INVOKABLE void openUpdatePage();
    Q_INVOKABLE void openLatestVersion();
    Q_INVOKABLE void openPackSource(const QString& id);
    Q_INVOKABLE void refreshLibrary();
    Q_INVOKABLE void selectGame(int index);
    Q_INVOKABLE void chooseSongsFolder();
    Q_INVOKABLE void openSongsFolder();
    Q_INVOKABLE void revealGroup(const QString& name);
    Q_INVOKABLE void moveToTrash(const QString& name);
    // The Delete key: the selected group, when the list holds it.
    Q_INVOKABLE void deleteSelected();

    // ---- properties ----
    QString tab() const;
    bool busy() const { return model_.busy(); }
    bool hasSongsDir() const { return model_.songsDir().has_value(); }
    bool showHelp() const { return model_.showHelp(); }
    void setShowHelp(bool shown);
    bool showDocuments() const { return model_.showDocuments(); }
    void setShowDocuments(bool shown);
    QVariantList helpItems() const;
    QString gameName() const;
    bool gameRunning() const;
    QString sidebarStatus() const;
    QString sidebarTooltip() const;
    QString songTotal() const;
    QString addState() const;
    QVariantMap result() const;
    QString progressText() const;
    bool installing() const { return model_.installing(); }
    double progress() const { return model_.progress(); }
    QString planName() const;
    QString planExtension() const;
    QString planSummary() const;
    bool planRefused() const;
    QString refusalText() const;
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
    bool catalogLoading() const { return model_.catalogLoading(); }
    QString updateBanner() const;
    QVariantMap catalogError() const;
    bool offersNewVersion() const;
    bool offersAddFromMac() const;
    QString onlineFooter() const;
    bool canGetOnline() const { return model_.canGetOnline(); }
    QString libraryState() const;
    QVariantList gameChoices() const;
    QString libraryHeader() const;
    QString libraryFooter() const;
    QString libraryEmptyTitle() const;
    QString librarySelection() const;
    void setLibrarySelection(const QString& name);
    bool hasSelectedGroup() const;

    RowModel* groups() { return &groups_; }
    RowModel* packs() { return &packs_; }
    RowModel* library() { return &library_; }

signals:
    void changed();

private:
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
