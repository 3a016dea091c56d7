// The two cases that touch this machine's settings: launch arguments must
// not reach the trust state (case 103), and the trust state must survive a
// round trip through the real settings of the scratch build (case 111).

#include "self_test/MachineCases.h"

#include <set>

#include "core/ProgramSettings.h"
#include "platform/Process.h"
#include "platform/Settings.h"

namespace SelfTestKit {
namespace {

using Signer = VerifiedCatalog::Signer;

const PlistValue textZero(std::string("0"));
const PlistValue textOne(std::string("1"));

// Keeps the launch-argument domain as it is now and sets it back when the
// object goes away, whatever happens in between.
class ArgumentDomainGuard {
public:
    ArgumentDomainGuard() : kept_(Settings::argumentDomain()) {}
    ~ArgumentDomainGuard() { Settings::argumentDomain() = kept_; }
    ArgumentDomainGuard(const ArgumentDomainGuard&) = delete;
    ArgumentDomainGuard& operator=(const ArgumentDomainGuard&) = delete;
    const Settings::Values& kept() const { return kept_; }

private:
    Settings::Values kept_;
};

// An ordinary read of the program's own settings: launch arguments first.
std::optional<PlistValue> standardValue(const std::string& key) {
    return Settings::value(programSettingsDomain(), key);
}

bool launchArgumentsIgnored() {
    bool seen = false;
    std::optional<TrustValues> loaded;
    {
        ArgumentDomainGuard guard;
        Settings::Values copy = guard.kept();
        copy.insert_or_assign("catalogKeyFloor", textZero);
        copy.insert_or_assign("catalogAcceptedKey0", textOne);
        Settings::argumentDomain() = std::move(copy);
        seen = standardValue("catalogKeyFloor") == std::optional<PlistValue>(textZero);
        loaded = DefaultsTrustStore().load();
    }
    if (!seen || !loaded) return false;
    const auto floor = loaded->find("catalogKeyFloor");
    const auto key0 = loaded->find("catalogAcceptedKey0");
    return (floor == loaded->end() || floor->second != textZero) &&
           (key0 == loaded->end() || key0->second != textOne) &&
           standardValue("catalogKeyFloor") != std::optional<PlistValue>(textZero);
}

// Holds the scratch domain's lock for the whole case, so that no other
// process commits meanwhile, and keeps the domain's file aside until the
// object goes away: then the file is put back exactly as it was, whatever
// happened in between. A run that died before putting it back leaves the
// copy on disk, and the next run restores it before anything else.
class ScratchDomainGuard {
public:
    explicit ScratchDomainGuard(const Settings::Domain& domain) : domain_(domain), lock_(domain_) {
        aside_ = lock_.held() && domain_.setAside();
    }
    ~ScratchDomainGuard() {
        if (aside_) domain_.putBack();
    }
    ScratchDomainGuard(const ScratchDomainGuard&) = delete;
    ScratchDomainGuard& operator=(const ScratchDomainGuard&) = delete;
    // The domain is empty and will be restored.
    bool ready() const { return aside_; }

private:
    Settings::Domain domain_;
    Settings::Domain::Lock lock_;
    bool aside_ = false;
};

// The read-back check of case 111.
bool same(const TrustValues& values, const Lists& lists) {
    try {
        if (CatalogTrust::storedFloor(values) != 1) return false;
        const auto primary = CatalogTrust::storedRecord(values, Signer::production(0));
        const auto backup = CatalogTrust::storedRecord(values, Signer::production(1));
        if (primary != std::optional<TrustRecord>(TrustRecord{2026110901, lists.sha01})) return false;
        if (backup != std::optional<TrustRecord>(TrustRecord{2026111001, CatalogTrust::sha256Hex(lists.ownerList)}))
            return false;
    } catch (...) {
        return false;
    }
    std::set<std::string> catalogKeys;
    for (const auto& [key, value] : values)
        if (key.rfind("catalog", 0) == 0) catalogKeys.insert(key);
    return catalogKeys == std::set<std::string>{"catalogKeyFloor", "catalogAcceptedKey0", "catalogAcceptedKey1"};
}

bool settingsRoundTrip(const Suite& s) {
    const Lists& l = s.signedLists();
    const std::string domain(scratchDomain);
    bool a = false, c = false;
    TrustValues loaded, exported;
    {
        ScratchDomainGuard guard{Settings::Domain(domain)};
        if (!guard.ready()) return false;
        DefaultsTrustStore store;
        a = s.verifier().accept(l.list01, l.sig01, store) &&
            s.verifier().accept(l.ownerList, s.signingKeys().backup.sign(l.ownerList), store);
        loaded = store.load().value_or(TrustValues{});
        exported = exportedDomain(domain).value_or(TrustValues{});
        c = s.verifier().code(l.list01, l.sig01, store) == "catalog_unverified";
    }
    return a && same(loaded, l) && same(exported, l) && c;
}

std::optional<std::string> notScratchBuild() {
    const auto domain = DefaultsTrustStore::domain();
    if (domain && *domain == scratchDomain) return std::nullopt;
    return "runs only in a build with bundle id " + std::string(scratchDomain);
}

}  // namespace

std::optional<PlistValue::Dictionary> exportedBy(const std::vector<std::string>& command) {
    const auto output = Process::run(command);
    if (!output || output->status != 0) return std::nullopt;
    const auto root = Plist::parse(output->out);
    if (!root) return std::nullopt;
    const auto* dictionary = root->get<PlistValue::Dictionary>();
    if (!dictionary) return std::nullopt;
    return *dictionary;
}

std::optional<PlistValue::Dictionary> exportedDomain(const std::string& domain) {
    return exportedBy(Settings::exportCommand(domain));
}

std::vector<Case> machineCases() {
    return {
        {103, "state: launch arguments cannot override the stored trust state (persistent domain only)",
         [](Suite&) { return launchArgumentsIgnored(); }},
        {111,
         "state: DefaultsTrustStore save/load round trip through the real UserDefaults and cfprefsd (scratch bundle "
         "id build only)",
         [](Suite& s) { return settingsRoundTrip(s); }, notScratchBuild},
    };
}

}  // namespace SelfTestKit
