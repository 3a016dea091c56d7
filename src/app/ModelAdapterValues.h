/*
 * Declares conversions from model types to strings, string lists and variant maps that Qt views
 * can read by name, each returning a fresh value that the caller may keep after the model changes.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/KelvaneModel.h"

// The model's values as Qt values for the views (see ModelAdapter.h for
// the conventions).
namespace ModelAdapterValues {

QString text(const std::string& value);
QString text(const std::optional<std::string>& value);
QString path(const std::filesystem::path& value);
QString path(const std::optional<std::filesystem::path>& value);
QStringList texts(const std::vector<std::string>& values);
QStringList texts(const std::set<std::string>& values);

QVariantMap game(const GameInstall& game);
QVariantMap plan(const PackPlan& plan);
QVariantMap catalog(const Catalog& catalog);
QVariantMap pack(const CatalogPack& pack);
QVariantMap packState(const PackState& state);
// Separate from packState because the pack list needs just this word, for its own "state" role.
QString packStateKind(PackState::Kind kind);
QVariantMap addResult(const AddResult& result);
QVariantMap libraryGroup(const LibraryGroup& group);
QVariantMap error(const KelvaneError& error);

}  // namespace ModelAdapterValues
