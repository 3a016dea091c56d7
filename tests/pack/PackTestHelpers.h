/*
 * Builds a test pack, runs the analyser over it and reduces the resulting plan to values a test
 * can compare. A test passes its entries to analyzeEntries, which writes them through makePack
 * into its own temporary folder and returns the plan. That plan can then be read with targets and
 * findSong, which only look at it.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pack/PackAnalyzer.h"
#include "support/Packs.h"
#include "support/TestSupport.h"

// Shared helpers of the pack tests: build a pack in a fresh folder, analyse
// it, and read the plan back.
namespace packtest {

using test::PackEntries;

enum class Writer { zip, zipStream, sevenZip, rar4, rar5 };

inline std::string extensionOf(Writer writer) {
    switch (writer) {
        case Writer::sevenZip: return ".7z";
        case Writer::rar4:
        case Writer::rar5: return ".rar";
        default: return ".zip";
    }
}

// The name depends only on stem and writer, so a second pack of the same format in one folder
// needs another stem.
inline std::filesystem::path makePack(const test::TempDir& dir, const PackEntries& entries, Writer writer = Writer::zip,
                                     const std::string& stem = "pack") {
    const auto path = dir / (stem + extensionOf(writer));
    switch (writer) {
        case Writer::zip: test::writeZip(path, entries); break;
        case Writer::zipStream: test::writeZip(path, entries, {.deflate = true, .streamOnly = true}); break;
        case Writer::sevenZip: test::write7z(path, entries); break;
        case Writer::rar4: test::writeRar4(path, entries); break;
        case Writer::rar5: test::writeRar5(path, entries); break;
    }
    return path;
}

inline PackPlanRef analyzeEntries(const PackEntries& entries, Writer writer = Writer::zip,
                                  const std::optional<std::filesystem::path>& songsDir = std::nullopt) {
    test::TempDir dir;
    // The return value is complete before dir is destroyed, so the folder lasts through the whole
    // analysis.
    return PackAnalyzer::analyze(makePack(dir, entries, writer), songsDir);
}

inline std::vector<std::string> targets(const PackPlan& plan) {
    std::vector<std::string> list;
    for (const PlanFile& file : plan.files) {
        std::string text;
        for (const std::string& part : file.target) text += (text.empty() ? "" : "/") + part;
        list.push_back(text);
    }
    return list;
}

// The result points into plan.songs, so the plan must outlive it; nullptr means no exact match.
inline const SongReport* findSong(const PackPlan& plan, const std::string& group, const std::string& song) {
    for (const SongReport& report : plan.songs)
        if (report.group == group && report.song == song) return &report;
    return nullptr;
}

}  // namespace packtest
