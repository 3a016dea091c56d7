#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Builders of song packs for tests: ZIP, 7z, RAR 4 and RAR 5 archives made
// from a list of entries, with hooks for hostile packs (lying sizes, links,
// devices, odd names).
namespace test {

struct PackEntry {
    enum class Kind { File, Directory, Symlink, Hardlink, CharDevice, Fifo };

    std::string path;  // written exactly as given (no clean-up of names)
    std::string data;
    Kind kind = Kind::File;
    std::string linkTarget;  // Symlink and Hardlink
    // When above 0, the entry's data is this many zero bytes (streamed by
    // the ZIP writer, so huge entries cost no memory); `data` is ignored.
    std::uint64_t zeroBytes = 0;
    // A size to state in the headers instead of the real one.
    std::optional<std::uint64_t> declaredSize;
};
using PackEntries = std::vector<PackEntry>;

// The entries of a followed by those of b.
PackEntries operator+(PackEntries a, const PackEntries& b);

PackEntry fileEntry(std::string path, std::string data);
PackEntry folderEntry(std::string path);
PackEntry symlinkEntry(std::string path, std::string target);

struct ZipOptions {
    bool deflate = true;
    // Sizes only in data descriptors after the data and no end record:
    // readers must stream the archive and see no stated sizes.
    bool streamOnly = false;
};

// A ZIP written by our own small writer (stored or deflated members).
void writeZip(const std::filesystem::path& file, const PackEntries& entries, ZipOptions options = {});
// A 7z written through libarchive's 7-Zip writer.
void write7z(const std::filesystem::path& file, const PackEntries& entries);
struct RarOptions {
    // The main header's solid flag (RAR 4: 0x0008, RAR 5: archive flag
    // 0x0004); the entries stay stored.
    bool solid = false;
};

// Stored-method RAR 4 (RAR 2.9 block format) and RAR 5 archives.
void writeRar4(const std::filesystem::path& file, const PackEntries& entries, RarOptions options = {});
void writeRar5(const std::filesystem::path& file, const PackEntries& entries, RarOptions options = {});
// A 7z made by 7-Zip itself (/usr/bin/7zz) from the files and folders of
// `entries` written into a scratch folder, with 7-Zip's switches (such as
// "-m0=PPMd", "-ms=on"); 7-Zip picks the order of the entries. Throws when
// 7-Zip fails.
void write7zz(const std::filesystem::path& file, const PackEntries& entries, const std::vector<std::string>& switches);
// `bytes` bytes that no compressor can shrink much: a pseudo-random
// sequence, the same for the same seed.
std::string noise(std::size_t bytes, std::uint64_t seed = 1);
// Chooses the writer by the file's extension: zip/smzip, 7z, rar (RAR 5
// when rar5 is true, else RAR 4).
void writePack(const std::filesystem::path& file, const PackEntries& entries, bool rar5 = false);

// Contents that pass the pack's checks.
std::string chartSM(const std::string& music = "song.ogg");
std::string chartSSC(const std::string& music = "song.ogg");
std::string chartDWI(const std::string& music = "song.ogg");
// An Ogg Vorbis header padded to `size` bytes (above 65,536 by default).
std::string oggMusic(std::size_t size = 70000);
std::string pngImage(std::uint32_t width, std::uint32_t height);

// A playable song: Group/Song/song.sm and Group/Song/song.ogg (under
// `prefix`, e.g. "Songs/").
PackEntries songEntries(const std::string& group, const std::string& song, const std::string& prefix = "");

// Sets LC_CTYPE to "C.UTF-8" as the program's entry point does, so
// libarchive converts names as it does in the program.
void useProgramLocale();

}  // namespace test
