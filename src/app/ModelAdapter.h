#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "model/KelvaneModel.h"

class ModelAdapterPackList;
class ModelAdapterLibraryList;
class ModelAdapterPlanGroupList;

// The desktop model as the views see it: one property with a change signal
// per published field, the derived values as read-only properties and each
// operation as an invokable method. Nothing here decides anything; it only
// converts. Lives on the main thread, beside the model it is given (which
// must outlive it).
//
// Conventions: an absent value is an empty text (paths, names, errors) or a
// null variant (plan, addResult, currentGame, catalogue); tabs are their raw
// values "add", "online", "library"; a pack state is a map
// {kind: "idle"|"downloading"|"checking"|"installing"|"done"|"failed",
//  fraction, bytes, text}.
class ModelAdapter final : public QObject {
    Q_OBJECT

    // Published fields.
    Q_PROPERTY(QString tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QVariantList games READ games NOTIFY gamesChanged)
    Q_PROPERTY(int gameIndex READ gameIndex NOTIFY gameIndexChanged)
    Q_PROPERTY(QString manualSongs READ manualSongs NOTIFY manualSongsChanged)
    Q_PROPERTY(bool showHelp READ showHelp WRITE setShowHelp NOTIFY showHelpChanged)
    Q_PROPERTY(bool showDocuments READ showDocuments WRITE setShowDocuments NOTIFY showDocumentsChanged)
    Q_PROPERTY(QString packURL READ packURL NOTIFY packURLChanged)
    Q_PROPERTY(QVariant plan READ plan NOTIFY planChanged)
    Q_PROPERTY(QStringList selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool analyzing READ analyzing NOTIFY analyzingChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY installingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)
    Q_PROPERTY(QVariant addResult READ addResult NOTIFY addResultChanged)
    Q_PROPERTY(QVariant catalog READ catalog NOTIFY catalogChanged)
    Q_PROPERTY(QString catalogError READ catalogError NOTIFY catalogErrorChanged)
    Q_PROPERTY(QString catalogErrorCode READ catalogErrorCode NOTIFY catalogErrorCodeChanged)
    Q_PROPERTY(QString catalogUpdateURL READ catalogUpdateURL NOTIFY catalogUpdateURLChanged)
    Q_PROPERTY(bool catalogLoading READ catalogLoading NOTIFY catalogLoadingChanged)
    Q_PROPERTY(QVariantMap packStates READ packStates NOTIFY packStatesChanged)
    Q_PROPERTY(QVariantMap installedPacks READ installedPacks NOTIFY installedPacksChanged)
    Q_PROPERTY(QVariantList library READ library NOTIFY libraryChanged)
    Q_PROPERTY(QString librarySelection READ librarySelection WRITE setLibrarySelection NOTIFY librarySelectionChanged)
    Q_PROPERTY(bool libraryLoading READ libraryLoading NOTIFY libraryLoadingChanged)

    // Derived values.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QVariant currentGame READ currentGame NOTIFY currentGameChanged)
    Q_PROPERTY(QString songsDir READ songsDir NOTIFY songsDirChanged)
    Q_PROPERTY(QString gameName READ gameName NOTIFY gameNameChanged)
    Q_PROPERTY(bool canGetOnline READ canGetOnline NOTIFY canGetOnlineChanged)

    // List models that keep their rows while only a row's values change.
    Q_PROPERTY(QObject* packList READ packList CONSTANT)         // catalogue packs, by id
    Q_PROPERTY(QObject* libraryList READ libraryList CONSTANT)   // library groups, by name
    Q_PROPERTY(QObject* planGroups READ planGroups CONSTANT)     // the plan's groups, by name

public:
    explicit ModelAdapter(KelvaneModel& model, QObject* parent = nullptr);
    ~ModelAdapter() override;

    KelvaneModel& model() { return model_; }

    QString tab() const;
    QVariantList games() const;
    int gameIndex() const;
    QString manualSongs() const;
    bool showHelp() const;
    void setShowHelp(bool shown);
    bool showDocuments() const;
    void setShowDocuments(bool shown);
    QString packURL() const;
    QVariant plan() const { return plan_; }
    QStringList selected() const;
    void setSelected(const QStringList& names);
    bool analyzing() const;
    bool installing() const;
    double progress() const;
    QString progressText() const;
    QVariant addResult() const;
    QVariant catalog() const { return catalog_; }
    QString catalogError() const;
    QString catalogErrorCode() const;
    QString catalogUpdateURL() const;
    bool catalogLoading() const;
    QVariantMap packStates() const;
    QVariantMap installedPacks() const;
    QVariantList library() const;
    QString librarySelection() const;
    void setLibrarySelection(const QString& name);
    bool libraryLoading() const;

    bool busy() const;
    QVariant currentGame() const;
    QString songsDir() const;
    QString gameName() const;
    bool canGetOnline() const;

    QObject* packList() const;
    QObject* libraryList() const;
    QObject* planGroups() const;

    // Operations.
    Q_INVOKABLE void showTab(const QString& tab);
    Q_INVOKABLE void openSongsFolder();
    Q_INVOKABLE void updateRunning();
    Q_INVOKABLE void openPack(const QString& path);
    Q_INVOKABLE void chooseFile();
    Q_INVOKABLE void install();
    Q_INVOKABLE void clearPack();
    Q_INVOKABLE void loadCatalog(bool force);
    // The Get rule for the shown catalogue's pack with this id, now; an
    // empty text when Get may go ahead.
    Q_INVOKABLE QString getRefusal(const QString& packID) const;
    Q_INVOKABLE void installOnline(const QString& packID);
    Q_INVOKABLE void refreshLibrary();
    Q_INVOKABLE void moveToTrash(const QString& groupName);
    Q_INVOKABLE void start();
    Q_INVOKABLE void findGames();
    Q_INVOKABLE void selectGame(int index);
    Q_INVOKABLE void chooseSongsFolder();
    Q_INVOKABLE void refresh();
    // Stops the latest job (the model's cancel token); nothing without one.
    Q_INVOKABLE void stop();
    // Ticks or unticks one group of the plan.
    Q_INVOKABLE void setGroupSelected(const QString& name, bool ticked);
    // The state of one catalogue pack (idle without an entry).
    Q_INVOKABLE QVariantMap packState(const QString& packID) const;
    // A path with the home folder shown as "~".
    Q_INVOKABLE QString shortenHome(const QString& path) const;

signals:
    void tabChanged();
    void gamesChanged();
    void gameIndexChanged();
    void manualSongsChanged();
    void showHelpChanged();
    void showDocumentsChanged();
    void packURLChanged();
    void planChanged();
    void selectedChanged();
    void analyzingChanged();
    void installingChanged();
    void progressChanged();
    void progressTextChanged();
    void addResultChanged();
    void catalogChanged();
    void catalogErrorChanged();
    void catalogErrorCodeChanged();
    void catalogUpdateURLChanged();
    void catalogLoadingChanged();
    void packStatesChanged();
    void installedPacksChanged();
    void libraryChanged();
    void librarySelectionChanged();
    void libraryLoadingChanged();
    void busyChanged();
    void currentGameChanged();
    void songsDirChanged();
    void gameNameChanged();
    void canGetOnlineChanged();
    // Every published write, after the field's own signal (the window
    // chrome listens here).
    void modelChanged(const QString& field);

private:
    void forward(KelvaneModel::Field field);
    void emitDerived();

    KelvaneModel& model_;
    QVariant plan_;
    QVariant catalog_;
    // The derived values as last announced, so each signal fires only on a
    // change.
    bool busy_ = false;
    bool canGetOnline_ = false;
    QVariant currentGame_;
    QString songsDir_;
    QString gameName_;
    ModelAdapterPackList* packList_;
    ModelAdapterLibraryList* libraryList_;
    ModelAdapterPlanGroupList* planGroups_;
};
