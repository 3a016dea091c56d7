/*
 * Turns the model's C++ values into Qt strings, lists and variant maps that views can read by
 * name. Small converters deal with strings, optionals, paths and sets, and the map builders are
 * put together from them: catalog calls pack for its entries, while plan calls error and the
 * group, song and document helpers. Results are built from the argument alone and own their data,
 * so they stay usable after the model has moved on. The map keys are the contract with the
 * readers, and a renamed key has to be renamed there too.
 */
#include "app/ModelAdapterValues.h"

#include "catalog/CatalogTrust.h"

namespace ModelAdapterValues {

// The bytes are read as UTF-8.
QString text(const std::string& value) { return QString::fromStdString(value); }
// A missing value becomes a null QString, which compares equal to an empty one, so a reader cannot
// tell the two apart here.
QString text(const std::optional<std::string>& value) { return value ? text(*value) : QString(); }
QString path(const std::filesystem::path& value) { return text(value.string()); }
QString path(const std::optional<std::filesystem::path>& value) { return value ? path(*value) : QString(); }

QStringList texts(const std::vector<std::string>& values) {
    QStringList list;
    for (const auto& value : values) list.append(text(value));
    return list;
}

// A std::set is walked in sorted order, so this list comes out sorted and without repeats.
QStringList texts(const std::set<std::string>& values) {
    QStringList list;
    for (const auto& value : values) list.append(text(value));
    return list;
}

// "appURL" and "songsDir" go through path and so are plain file system paths, not URLs with a
// scheme.
QVariantMap game(const GameInstall& game) {
    return {{"name", text(game.name)},
            {"version", text(game.version)},
            {"bundleID", text(game.bundleID)},
            {"dataFolder", text(game.dataFolder)},
            {"songsDir", path(game.songsDir)},
            {"appURL", path(game.appURL)},
            {"layout", text(game.layout)},
            {"running", game.running}};
}

QVariantMap error(const KelvaneError& error) {
    return {{"code", text(error.code())}, {"message", text(error.message())}, {"url", text(error.url)}};
}

namespace {

// "installable" follows the same rule as ModelAdapterPlanGroupList::refresh, and the two have to
// change together.
QVariantList groups(const PackPlan& plan) {
    QVariantList list;
    for (const auto& group : plan.groups)
        list.append(QVariantMap{{"name", text(group.name)},
                                {"songsOK", group.songsOK},
                                {"songsBad", group.songsBad},
                                {"bytes", QVariant::fromValue<qint64>(group.bytes)},
                                {"exists", group.exists},
                                {"installable", !group.exists && group.songsOK > 0}});
    return list;
}

// Lists good and bad songs alike; "ok" tells them apart.
QVariantList songs(const PackPlan& plan) {
    QVariantList list;
    for (const auto& song : plan.songs)
        list.append(QVariantMap{{"group", text(song.group)},
                                {"song", text(song.song)},
                                {"ok", song.ok},
                                {"reason", text(song.reason)},
                                {"chart", text(song.chart)},
                                {"music", text(song.music)},
                                {"musicFallback", song.musicFallback}});
    return list;
}

// "readable" separates a document without text from one whose text is empty, since "text" is an
// empty string for both.
QVariantList documents(const PackPlan& plan) {
    QVariantList list;
    for (const auto& document : plan.documents)
        list.append(QVariantMap{{"path", text(document.path)},
                                {"text", text(document.text)},
                                {"readable", document.text.has_value()},
                                {"note", text(document.note)}});
    return list;
}

}  // namespace

QVariantMap plan(const PackPlan& plan) {
    QVariantMap reasons;
    for (const auto& [file, reason] : plan.skippedReasons) reasons.insert(text(file), text(reason));
    // "refusal" is an invalid QVariant when the plan is not refused, which QML sees as undefined,
    // so a view can test it directly. "skippedCount" is carried beside "skipped" as a number of
    // its own and is not taken from the length of that list.
    return {{"archive", path(plan.archive)},
            {"format", text(plan.format)},
            {"verdict", text(plan.verdict())},
            {"refusal", plan.refusal ? QVariant(error(*plan.refusal)) : QVariant()},
            {"groups", groups(plan)},
            {"songs", songs(plan)},
            {"skipped", texts(plan.skipped)},
            {"skippedReasons", reasons},
            {"skippedCount", QVariant::fromValue<qint64>(plan.skippedCount)},
            {"sha256", text(plan.sha256)},
            {"documents", documents(plan)},
            {"documentsIncomplete", plan.documentsIncomplete},
            {"entryCount", QVariant::fromValue<qint64>(plan.entryCount)},
            {"totalBytes", QVariant::fromValue<qint64>(plan.totalBytes)}};
}

QVariantMap pack(const CatalogPack& pack) {
    // The counts are stored as qint64 whatever integer type the model uses, so a size above
    // 2,147,483,647 bytes is not cut down to an int. A pack without a source gets an empty string,
    // which keeps the key present.
    return {{"id", text(pack.id)},
            {"name", text(pack.name)},
            {"license", text(pack.license)},
            {"source", pack.source ? text(pack.source->absoluteString()) : QString()},
            {"songs", QVariant::fromValue<qint64>(pack.songs)},
            {"file", text(pack.file)},
            {"bytes", QVariant::fromValue<qint64>(pack.bytes)},
            {"sha256", text(pack.sha256)},
            {"url", text(pack.url.absoluteString())}};
}

QVariantMap catalog(const Catalog& catalog) {
    QVariantList packs;
    for (const auto& entry : catalog.packs) packs.append(pack(entry));
    // The optional expiry date and address become empty strings when absent, so these keys hold a
    // string in both cases.
    return {{"generated", text(catalog.generated)},
            {"packs", packs},
            {"dropped", texts(catalog.dropped)},
            {"fromCache", catalog.fromCache},
            {"serial", QVariant::fromValue<qint64>(catalog.serial)},
            {"expires", catalog.expires ? text(CatalogTrust::internetDate(*catalog.expires)) : QString()},
            {"signedBy", text(catalog.signedBy)},
            {"kelvaneMin", text(catalog.kelvaneMin)},
            {"kelvaneLatest", text(catalog.kelvaneLatest)},
            {"kelvaneURL", catalog.kelvaneURL ? text(catalog.kelvaneURL->absoluteString()) : QString()}};
}

// Views compare against these words, so they have to stay as they are. The switch has no default
// label, which lets a compiler warn when a new kind is added without a word.
QString packStateKind(PackState::Kind kind) {
    switch (kind) {
        case PackState::Kind::downloading: return "downloading";
        case PackState::Kind::installing: return "installing";
        case PackState::Kind::done: return "done";
        case PackState::Kind::failed: return "failed";
        case PackState::Kind::idle: return "idle";
        case PackState::Kind::checking: return "checking";
    }
    // Reached only by a value outside the listed kinds.
    return "idle";
}

QVariantMap packState(const PackState& state) {
    // The received byte count is called "bytes" here but "received" in the pack list's rows.
    return {{"kind", packStateKind(state.kind)},
            {"fraction", state.fraction},
            {"bytes", QVariant::fromValue<qint64>(state.bytes)},
            {"text", text(state.text)}};
}

QVariantMap addResult(const AddResult& result) {
    // The enum's integer value is the index, so the words must follow the order of AddResult::Kind
    // and grow with it; value 1 gives "partial".
    static const char* kinds[] = {"success", "partial", "failure", "cancelled"};
    return {{"kind", QString(kinds[static_cast<int>(result.kind)])},
            {"title", text(result.title)},
            {"detail", text(result.detail)},
            {"groups", texts(result.groups)}};
}

// "url" holds a file system path without a scheme. The "selected" value of a library row is not
// set here but added by ModelAdapterLibraryList::refresh.
QVariantMap libraryGroup(const LibraryGroup& group) {
    return {{"name", text(group.name)},
            {"url", path(group.url)},
            {"songs", QVariant::fromValue<qint64>(group.songs)},
            {"bytes", QVariant::fromValue<qint64>(group.bytes)}};
}

}  // namespace ModelAdapterValues
