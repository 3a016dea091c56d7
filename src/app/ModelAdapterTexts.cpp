// The adapter's properties: the model's values as the views show them,
// worded and decided by ViewText.

#include "app/ModelAdapter.h"

#include "app/QtText.h"
#include "model/ViewText.h"

namespace {

QVariantMap message(const ViewText::Message& message) {
    return {{"symbol", qtText(message.symbol)},
            {"color", qtText(message.color)},
            {"title", qtText(message.title)},
            {"text", qtText(message.text)}};
}

// The add tab is also the answer for a value outside the enum, which is why its case breaks to the
// return at the end.
ModelAdapter::Tab tabOf(KelvaneModel::Tab tab) {
    switch (tab) {
    case KelvaneModel::Tab::add: break;
    case KelvaneModel::Tab::online: return ModelAdapter::OnlineTab;
    case KelvaneModel::Tab::library: return ModelAdapter::LibraryTab;
    }
    return ModelAdapter::AddTab;
}

}  // namespace

// ---- fixed ----

QVariantList ModelAdapter::helpItems() const {
    QVariantList items;
    for (const auto& item : ViewText::helpItems())
        items.push_back(QVariantMap{{"symbol", qtText(item.symbol)}, {"title", qtText(item.title)}, {"text", qtText(item.text)}});
    return items;
}

QVariantMap ModelAdapter::words() const {
    QVariantMap words;
    // The texts are looked up by name in the views. Should a name come twice, the later text
    // replaces the earlier one.
    for (const auto& word : ViewText::words()) words.insert(qtText(word.name), qtText(word.text));
    return words;
}

QVariantMap ModelAdapter::emptyAddMessage() const { return message(ViewText::emptyAddMessage); }
QVariantMap ModelAdapter::chooserMessage() const { return message(ViewText::chooserMessage); }
QVariantMap ModelAdapter::missingFolderMessage() const { return message(ViewText::missingFolderMessage); }

QVariantList ModelAdapter::sidebarTabs() const {
    QVariantList tabs;
    for (const auto& tab : ViewText::sidebarTabs()) {
        // The sidebar's entries name their tab by text, and the conversion may find no tab for it.
        // Such an entry then leads to the add tab.
        const auto raw = KelvaneModel::tabFromRaw(tab.tab);
        tabs.push_back(QVariantMap{{"tab", static_cast<int>(raw ? tabOf(*raw) : AddTab)},
                                   {"name", qtText(tab.tab)},
                                   {"title", qtText(tab.title)},
                                   {"symbol", qtText(tab.symbol)},
                                   {"showsSongTotal", tab.showsSongTotal}});
    }
    return tabs;
}

QString ModelAdapter::documentsFooter() const { return qtText(ViewText::documentsFooter); }
QString ModelAdapter::onlineIntro() const { return qtText(ViewText::onlineIntro); }

// ---- the model's values the views write ----

bool ModelAdapter::showHelp() const { return model_.showHelp(); }
void ModelAdapter::setShowHelp(bool shown) { model_.setShowHelp(shown); }
bool ModelAdapter::showDocuments() const { return model_.showDocuments(); }
void ModelAdapter::setShowDocuments(bool shown) { model_.setShowDocuments(shown); }
// No selection reads as an empty text here, and the setter turns an empty text back into no
// selection. The two must stay a pair, so that writing back what was read changes nothing.
QString ModelAdapter::librarySelection() const { return qtText(model_.librarySelection().value_or("")); }

void ModelAdapter::setLibrarySelection(const QString& name) {
    // The name is passed on without a check that the library has such a group; hasSelectedGroup
    // looks that up when it is asked.
    model_.setLibrarySelection(name.isEmpty() ? std::nullopt : std::optional<std::string>(name.toStdString()));
}

// ---- window ----

ModelAdapter::Tab ModelAdapter::tab() const { return tabOf(model_.tab()); }
bool ModelAdapter::canGetOnline() const { return model_.canGetOnline(); }
bool ModelAdapter::installing() const { return model_.installing(); }
double ModelAdapter::progress() const { return model_.progress(); }
QString ModelAdapter::progressText() const { return qtText(model_.progressText()); }

// ---- sidebar ----

QString ModelAdapter::gameName() const { return qtText(model_.gameName()); }

bool ModelAdapter::gameRunning() const {
    const auto game = model_.currentGame();
    // Without a current game the answer is false, and the game is looked at only once it is known
    // to be there.
    return game && game->running;
}

QString ModelAdapter::sidebarStatus() const { return qtText(ViewText::sidebarStatus(gameRunning(), hasSongsDir())); }
QString ModelAdapter::sidebarTooltip() const { return qtText(ViewText::sidebarTooltip(model_.songsDir(), model_.homeFolder())); }
// Having no total to show is an empty text for the views, as it is for the other optional texts in
// this class.
QString ModelAdapter::songTotal() const { return qtText(ViewText::sidebarSongTotal(model_.library()).value_or("")); }

// ---- Add a Pack ----

ModelAdapter::AddState ModelAdapter::addState() const {
    // Only three yes-or-no facts go in, and ViewText decides which of them wins when several hold
    // at once. The empty state is the fallback after the switch.
    switch (ViewText::addState(model_.addResult().has_value(), model_.analyzing(), model_.plan() != nullptr)) {
    case ViewText::AddState::result: return ResultShown;
    case ViewText::AddState::analyzing: return Analysing;
    case ViewText::AddState::plan: return PlanShown;
    case ViewText::AddState::empty: break;
    }
    return AddEmpty;
}

QVariantMap ModelAdapter::result() const {
    const auto& result = model_.addResult();
    // Without a result the map has no entries at all, so a view has to be ready for each name to
    // be missing.
    if (!result) return {};
    const auto look = ViewText::resultLook(result->kind);
    return {{"symbol", qtText(look.symbol)},
            {"color", qtText(look.color)},
            {"title", qtText(result->title)},
            {"detail", qtText(result->detail)},
            {"hasGroups", !result->groups.empty()}};
}

// ---- plan ----

QString ModelAdapter::planName() const {
    const auto& plan = model_.plan();
    // Only the last part of the path is shown: an archive at "/home/me/pack.smzip" gives
    // "pack.smzip".
    return plan ? qtText(plan->archive.filename().string()) : QString();
}

QString ModelAdapter::planExtension() const {
    const auto& plan = model_.plan();
    return plan ? qtText(ViewText::packExtension(plan->archive.string())) : QString();
}

QString ModelAdapter::planSummary() const {
    const auto& plan = model_.plan();
    return plan ? qtText(ViewText::planSummary(*plan)) : QString();
}

bool ModelAdapter::planRefused() const {
    const auto& plan = model_.plan();
    // False means either that there is no plan or that the plan was accepted, so it does not prove
    // by itself that there is something to install.
    return plan && plan->refusal.has_value();
}

QVariantMap ModelAdapter::refusalMessage() const {
    const auto& plan = model_.plan();
    // The map is empty under exactly the condition that makes planRefused false, so the two can be
    // used together.
    return plan && plan->refusal ? message(ViewText::refusalMessage(*plan->refusal)) : QVariantMap();
}

QString ModelAdapter::skippedLabel() const {
    const auto& plan = model_.plan();
    // The condition goes by skippedCount and not by the listed paths. At 0 the text is empty, and
    // a label for nought files is never asked for.
    return plan && plan->skippedCount > 0 ? qtText(ViewText::skippedLabel(plan->skippedCount)) : QString();
}

QStringList ModelAdapter::skippedLines() const {
    // One line is made for each path the plan lists. Their number need not be the one in
    // skippedLabel, which goes by skippedCount; skippedMore is given both numbers to word the
    // difference.
    QStringList lines;
    if (const auto& plan = model_.plan())
        for (const auto& path : plan->skipped) lines << qtText(ViewText::skippedLine(path, plan->skippedReasons));
    return lines;
}

QString ModelAdapter::skippedMore() const {
    const auto& plan = model_.plan();
    if (!plan) return {};
    return qtText(ViewText::skippedMore(plan->skipped.size(), plan->skippedCount).value_or(""));
}

QVariantList ModelAdapter::badSongs() const {
    // Songs that are fine are passed over, so an empty list means either that there is no plan or
    // that every song in it is ok.
    QVariantList songs;
    if (const auto& plan = model_.plan())
        for (const auto& song : plan->songs)
            if (!song.ok) songs.push_back(QVariantMap{{"song", qtText(song.song)}, {"line", qtText(ViewText::leftOutLine(song))}});
    return songs;
}

QString ModelAdapter::documentsLabel() const {
    const auto& plan = model_.plan();
    return plan && !plan->documents.empty() ? qtText(ViewText::documentsLabel(plan->documents.size())) : QString();
}

QString ModelAdapter::folderLine() const { return qtText(ViewText::folderLine(model_.songsDir(), model_.homeFolder())); }

QString ModelAdapter::installLabel() const {
    const auto& plan = model_.plan();
    // Without a plan the label is worded for 0 songs and is not left empty.
    return qtText(ViewText::installLabel(plan ? ViewText::selectedSongs(*plan, model_.selected()) : 0));
}

bool ModelAdapter::installEnabled() const {
    const auto& plan = model_.plan();
    // The songs are counted in the same way as for installLabel, so the number on the button and
    // its being enabled rest on one count. Change both together.
    const auto songs = plan ? ViewText::selectedSongs(*plan, model_.selected()) : 0;
    // The songs are only one part: the folder and the busy state go in too, so the answer can
    // change while the plan and the ticks stay as they are.
    return ViewText::installEnabled(songs, hasSongsDir(), model_.busy());
}

// ---- documents ----

QString ModelAdapter::documentsCaption() const {
    const auto& plan = model_.plan();
    // Having no plan is worded like having a plan whose documents are complete.
    return qtText(ViewText::documentsCaption(plan && plan->documentsIncomplete));
}

// ---- online ----

ModelAdapter::OnlineState ModelAdapter::onlineState() const {
    // Whether a catalogue is there and whether one is loading are passed separately, since both
    // can be true while a shown catalogue is fetched again. The error state is the fallback.
    switch (ViewText::onlineState(model_.catalog().has_value(), model_.catalogLoading())) {
    case ViewText::OnlineState::catalogue: return CatalogueShown;
    case ViewText::OnlineState::waiting: return CatalogueWaiting;
    case ViewText::OnlineState::error: break;
    }
    return CatalogueError;
}

bool ModelAdapter::catalogLoading() const { return model_.catalogLoading(); }

QVariantMap ModelAdapter::cachedBanner() const {
    const auto& catalog = model_.catalog();
    if (!catalog) return {};
    const auto look = ViewText::cachedBanner(*catalog, model_.catalogError(), model_.catalogErrorCode());
    // There are two ways to an empty map: no catalogue, or a catalogue for which ViewText wants no
    // banner. The view need not tell them apart.
    if (!look) return {};
    // The banner's sentence is worded from the error code alone; the model's own error text goes
    // into the tooltip, which is empty when there is none.
    return {{"symbol", qtText(look->symbol)},
            {"text", qtText(ViewText::cachedBannerText(model_.catalogErrorCode()))},
            {"tooltip", qtText(model_.catalogError().value_or(""))}};
}

QString ModelAdapter::updateBanner() const {
    const auto& catalog = model_.catalog();
    // Two absences fall together in the empty text: no catalogue, and a catalogue with no update
    // to tell of.
    return catalog ? qtText(ViewText::updateBanner(*catalog).value_or("")) : QString();
}

QVariantMap ModelAdapter::catalogError() const {
    // The message is made whether or not there is an error at the moment, so onlineState has to be
    // asked first if it should be shown.
    return message(ViewText::catalogErrorMessage(model_.catalogErrorCode(), model_.catalogError()));
}

bool ModelAdapter::offersNewVersion() const {
    // Both the kind of error and the presence of an address count, so that the offer can depend on
    // there being a page to open.
    return ViewText::offersNewVersion(model_.catalogErrorCode(), model_.catalogUpdateURL().has_value());
}

bool ModelAdapter::offersAddFromMac() const { return ViewText::offersAddFromMac(model_.catalogErrorCode()); }

QString ModelAdapter::onlineFooter() const {
    const auto& catalog = model_.catalog();
    return catalog ? qtText(ViewText::onlineFooter(*catalog)) : QString();
}

// ---- library ----

ModelAdapter::LibraryState ModelAdapter::libraryState() const {
    // The number of games goes in beside the folder, since a missing folder can call for a choice
    // between games or for a plain message. The empty library is the fallback.
    switch (ViewText::libraryState(hasSongsDir(), model_.games().size(), model_.library().empty())) {
    case ViewText::LibraryState::chooser: return GameChooser;
    case ViewText::LibraryState::missingFolder: return MissingFolder;
    case ViewText::LibraryState::list: return GroupList;
    case ViewText::LibraryState::empty: break;
    }
    return LibraryEmpty;
}

QVariantList ModelAdapter::gameChoices() const {
    QVariantList choices;
    const auto& games = model_.games();
    // The loop ends at chooserCount and not at the number of games, so there may be games and
    // still no choices. The count must not exceed games.size(), as games[i] is read without a
    // check.
    for (std::size_t i = 0; i < ViewText::chooserCount(games.size()); ++i)
        choices.push_back(QVariantMap{{"title", qtText(ViewText::gameChoiceTitle(games[i], model_.homeFolder()))},
                                      {"index", static_cast<int>(i)}});
    return choices;
}

QString ModelAdapter::libraryHeader() const { return qtText(ViewText::libraryHeaderPath(model_.songsDir(), model_.homeFolder())); }
QString ModelAdapter::libraryFooter() const { return qtText(ViewText::libraryFooter(model_.library())); }

QVariantMap ModelAdapter::emptyLibraryMessage() const {
    // Whether the library is still being loaded goes in, so that a list that is empty for the
    // moment can be worded differently from one that stays empty.
    return message(ViewText::emptyLibraryMessage(model_.libraryLoading()));
}

bool ModelAdapter::hasSelectedGroup() const {
    // A name being selected is not enough: it counts only if a group is found for it in the
    // present library.
    return ViewText::selectedGroup(model_.library(), model_.librarySelection()).has_value();
}

// It builds on hasSelectedGroup, so the button follows changes of the library as well as of the
// selection.
bool ModelAdapter::trashEnabled() const { return ViewText::trashEnabled(hasSelectedGroup(), model_.busy()); }
