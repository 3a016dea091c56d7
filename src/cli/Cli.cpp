#include "cli/Cli.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "cli/AnalyzeCommand.h"
#include "cli/CatalogCommands.h"
#include "cli/InstallCommands.h"
#include "cli/SelfTestCommand.h"
#include "cli/VersionCommand.h"
#include "core/BuildSettings.h"
#include "core/Log.h"
#include "platform/FileOps.h"

namespace CLI {
namespace {

// Words that consume the next word as their operand. A command listed here must be in commands()
// too, or parse stores its operand without recording a command. "--verify-catalog" is absent
// because it takes two operands and has its own branch in parse.
const std::set<std::string>& valued() {
    static const std::set<std::string> words = {"--analyze", "--install", "--download", "--songs-dir",
                                                "--groups", "--catalog-file", "--catalog-url"};
    return words;
}

// Words without an operand that are not commands. A new one must be added here, or parse refuses
// the whole line.
const std::set<std::string>& flags() {
    static const std::set<std::string> words = {"--fresh-state"};
    return words;
}

// Parses the words; nothing when they break the grammar.
std::optional<Invocation> parse(const Arguments& words) {
    Invocation invocation;
    const std::size_t n = words.size();
    std::size_t i = 0;
    while (i < n) {
        const std::string& a = words[i];
        if (a == "--verify-catalog") {
            // Two more words must follow: at i = 0, three words pass (2 < 3) and two are refused.
            if (i + 2 >= n) return std::nullopt;
            invocation.options[a] = words[i + 1];
            invocation.options["--verify-sig"] = words[i + 2];
            i += 3;
        } else if (valued().count(a)) {
            if (i + 1 >= n) return std::nullopt;
            // The operand is taken unread, even when it looks like an option: "--install
            // --catalog" stores "--catalog" as the pack and leaves the command "--install". A
            // repeated option keeps its last operand.
            invocation.options[a] = words[i + 1];
            i += 2;
        } else if (commands().count(a) || flags().count(a)) {
            invocation.options[a] = "";
            i += 1;
        } else {
            return std::nullopt;
        }
        if (commands().count(a)) {
            // One command per line: a second command word is refused, even the same one again.
            if (!invocation.command.empty()) return std::nullopt;
            invocation.command = a;
        }
    }
    // The command can still be empty here, as with "--songs-dir x" alone; dispatch answers that
    // with the usage text.
    return invocation;
}

// The first error of a write to standard output in this run; 0 while
// everything was written.
int& outputError() {
    static int error = 0;
    return error;
}

int dispatch(const Invocation& invocation) {
    const std::string& command = invocation.command;
    if (command == "--version") return Commands::version(invocation);
    if (command == "--analyze") return Commands::analyze(invocation);
    if (command == "--install") return Commands::install(invocation);
    if (command == "--catalog") return Commands::catalog(invocation);
    if (command == "--download") return Commands::download(invocation);
    if (command == "--verify-catalog") return Commands::verifyCatalog(invocation);
    if (command == "--locate") return Commands::locate(invocation);
    if (command == "--notify-game") return Commands::notifyGame(invocation);
    if (command == "--self-test") return Commands::selfTest(invocation);
    // Reached by "--help", which has no function of its own, and by a line without a command. Both
    // therefore return 2.
    return usage();
}

}  // namespace

const std::set<std::string>& commands() {
    static const std::set<std::string> words = {"--analyze", "--install", "--download", "--verify-catalog",
                                                "--catalog", "--locate",  "--self-test", "--notify-game",
                                                "--version", "--help"};
    return words;
}

// Works on the text alone, without looking the path up. In the folder /home/u, "packs/" becomes
// "/home/u/packs" and an empty operand becomes "/home/u". The size check in the last loop keeps
// "/" from being stripped to nothing.
std::filesystem::path operandPath(const std::string& operand) {
    std::string text = operand;
    if (text.empty() || text[0] != '/') {
        std::error_code error;
        std::string base = std::filesystem::current_path(error).string();
        if (text.empty()) {
            text = base;
        } else {
            if (base.empty() || base.back() != '/') base += '/';
            text = base + text;
        }
    }
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

int run(const Arguments& arguments) {
    auto invocation = parse(arguments);
    if (!invocation) return usage();
    if (auto songs = invocation->option("--songs-dir")) invocation->songsDir = operandPath(*songs);
    if (invocation->has("--fresh-state") && invocation->command != "--verify-catalog") return usage();

    const int code = dispatch(*invocation);
    Log::flush();
    // Output that could not be written is a failure of the file system,
    // whatever the command's own outcome.
    return outputError() != 0 ? fileSystemExit : code;
}

int usage() {
    std::string text;
    text += "Kelvane ";
    text += BuildSettings::version;
    text += " \u2014 command line (the app opens a window only without arguments)\n";
    text += "  --analyze <pack> [--songs-dir <dir>]\n";
    text += "  --install <pack> --songs-dir <dir> [--groups \"A,B\"]\n";
    text += "  --catalog [--catalog-file <json>] [--catalog-url <https url>]   (<json>.sig must verify)\n";
    text += "  --download <pack id> --songs-dir <dir> [--catalog-file <json>] [--catalog-url <url>]\n";
    text += "  --verify-catalog <json> <sig> [--fresh-state]   (offline check, changes nothing)\n";
    text += "  --locate | --self-test | --notify-game --songs-dir <dir> | --version\n";
    text += "Exit: 0 ok, 1 refused/failed check (catalog_*, kelvane_outdated), 2 usage, 3 network, 4 file system.\n";
    // Standard error keeps the usage text out of the JSON that callers read from standard output.
    FileOps::writeAll(STDERR_FILENO, text);
    return 2;
}

std::string render(const nlohmann::json& object) {
    try {
        // Text that is not valid UTF-8 (a Linux file name) is printed with
        // the bad bytes replaced, so the output stays valid JSON.
        return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return "{}";
    }
}

namespace {

// Hands the serialised text to standard output in pieces of 65,536 bytes, so
// that a large object (the 20 MB plan of a pack of 20,000 long paths) is
// never held as one text beside the object itself.
class ChunkedOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit ChunkedOutput(int fd) : fd_(fd) { pending_.reserve(chunkBytes); }
    void write_character(char c) override {
        pending_.push_back(c);
        if (pending_.size() >= chunkBytes) flush();
    }
    void write_characters(const char* s, std::size_t length) override {
        pending_.append(s, length);
        if (pending_.size() >= chunkBytes) flush();
    }
    // Writes what is pending unless an earlier write to standard output
    // failed; the first failure is kept for the exit code.
    void flush() {
        int& error = outputError();
        if (error == 0) error = FileOps::writeAll(fd_, pending_);
        pending_.clear();
        flushed_ = true;
    }
    // Drops what is not written yet; false when some text is already out.
    bool discard() {
        pending_.clear();
        return !flushed_;
    }

private:
    static constexpr std::size_t chunkBytes = 65536;
    int fd_;
    std::string pending_;
    bool flushed_ = false;
};

using Serializer = nlohmann::detail::serializer<nlohmann::json>;

// Whether the serializer writes the text as it is: printable ASCII without
// a quote or a backslash.
bool plainText(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    return true;
}

// Writes a text, a value's or a key's, as the serializer does: copied
// straight when nothing in it needs escaping (nearly always: names and
// paths), else by the serializer.
void writeText(const std::string& text, ChunkedOutput& out, Serializer& serializer) {
    if (!plainText(text)) {
        serializer.dump(nlohmann::json(text), true, false, 2, 0);
        return;
    }
    out.write_character('"');
    out.write_characters(text.data(), text.size());
    out.write_character('"');
}

// Writes value as serializer.dump(value, true, false, 2, indent) does, its
// texts and keys through writeText; every other value goes to the
// serializer.
void writePretty(const nlohmann::json& value, ChunkedOutput& out, Serializer& serializer, unsigned indent) {
    if (value.is_string()) {
        writeText(value.get_ref<const std::string&>(), out, serializer);
        return;
    }
    const bool object = value.is_object();
    if ((!object && !value.is_array()) || value.empty()) {
        serializer.dump(value, true, false, 2, indent);
        return;
    }
    const std::string inner(indent + 2, ' ');
    out.write_characters(object ? "{\n" : "[\n", 2);
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.write_characters(",\n", 2);
        first = false;
        out.write_characters(inner.data(), inner.size());
        if (object) {
            writeText(it.key(), out, serializer);
            out.write_characters(": ", 2);
        }
        writePretty(*it, out, serializer, indent + 2);
    }
    out.write_character('\n');
    out.write_characters(inner.data(), indent);
    out.write_character(object ? '}' : ']');
}

}  // namespace

void emit(const nlohmann::json& object) {
    // The same text as render(object), written as it is made.
    auto output = std::make_shared<ChunkedOutput>(STDOUT_FILENO);
    try {
        Serializer serializer(output, ' ', nlohmann::json::error_handler_t::replace);
        writePretty(object, *output, serializer, 0);
    } catch (...) {
        if (output->discard()) output->write_characters("{}", 2);
    }
    output->write_character('\n');
    output->flush();
}

int exitCode(const std::optional<KelvaneError>& error) {
    if (!error) return 0;
    static const std::set<std::string> network = {"offline",      "tls_failed", "network",  "http_status",
                                                  "bad_redirect", "not_https",  "too_large"};
    static const std::set<std::string> fileSystem = {"write_failed", "read_failed",     "no_space",     "cross_volume",
                                                     "no_songs_folder", "busy", "unsafe_folder"};
    if (network.count(error->code())) return 3;
    if (fileSystem.count(error->code())) return fileSystemExit;
    return 1;
}

// Only top-level keys are compared, and a key that is present wins even when its value is null.
// Merging {"a":2,"b":3} into {"a":1} gives {"a":1,"b":3}.
void merge(nlohmann::json& into, const nlohmann::json& from) {
    for (auto it = from.begin(); it != from.end(); ++it)
        if (!into.contains(it.key())) into[it.key()] = it.value();
}

}  // namespace CLI
