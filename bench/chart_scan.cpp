// Measures the step-chart checks on hostile chart texts of 16 MiB (the most
// the analysis ever passes) and on 4 MiB of the same text, to show that the
// time grows linearly with the input.
#include "pack/SimfileCheck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Appends whole copies of `part` while they still fit, then tops up with its first byte, so the
// result has exactly `size` bytes: `fill("", ";#", 5)` gives ";#;#" and then ";". `part` must not
// be empty, or the loop would never end.
std::string fill(const std::string& head, const std::string& part, std::size_t size) {
    std::string out = head;
    out.reserve(size);
    while (out.size() + part.size() <= size) out += part;
    out.resize(size, part[0]);
    return out;
}

// Keeps the fastest run, because other load on the machine can only add time. `runs` must be at
// least 1, or the starting value of 1e9 comes back.
double bestSeconds(const std::function<void()>& f, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// One pattern of chart text. `make` builds it at the requested length, so both sizes measured hold
// the same pattern, and `kind` goes to `checkChart` unchanged.
struct Case {
    const char* name;
    const char* kind;
    std::function<std::string(std::size_t)> make;
};

}  // namespace

int main(int argc, char** argv) {
    // `atoi` gives 0 for text that is not a number, and `max` lifts that to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::size_t big = 16u * 1024 * 1024;
    // With a quarter of the size, linear time shows as a ratio near 4, while quadratic time would
    // show near 16.
    const std::size_t small = big / 4;
    const std::vector<Case> cases{
        {"empty BPMS tags", "sm", [](std::size_t n) { return fill("", "#BPMS:;", n); }},
        {"one tag of #BPMS:", "sm", [](std::size_t n) { return fill("", "#BPMS:", n); }},
        {"33-letter names then #", "sm", [](std::size_t n) { return fill("", ";#" + std::string(33, 'A') + "#", n); }},
        {"34-letter names", "sm", [](std::size_t n) { return fill("", "\n#" + std::string(34, 'A'), n); }},
        {"only #", "sm", [](std::size_t n) { return std::string(n, '#'); }},
        {"only ;#", "sm", [](std::size_t n) { return fill("", ";#", n); }},
        {"zero rows", "sm", [](std::size_t n) { return fill("#BPMS:0=1;\n#NOTES:\n", "0000\n", n); }},
        {"one long zero line", "sm", [](std::size_t n) { return fill("#BPMS:0=1;\n#NOTES:", "0", n); }},
        {"many zero NOTES", "ssc", [](std::size_t n) { return fill("#BPMS:0=1;\n", "#NOTES:0000;\n", n); }},
        {"slashes", "sm", [](std::size_t n) { return fill("#BPMS:0=1;\n#NOTES:", "0/", n); }},
        {"dwi colons", "dwi", [](std::size_t n) { return fill("#BPM:1;\n#SINGLE:", ":", n); }},
        {"dwi many empty", "dwi", [](std::size_t n) { return fill("#BPM:1;\n", "#SINGLE:A:B:0;", n); }},
        {"music of spaces", "sm", [](std::size_t n) { return fill("#MUSIC:", " ", n); }},
        {"music of no-break spaces", "sm", [](std::size_t n) { return fill("#MUSIC:", "\xC2\xA0", n); }},
        {"music Latin-1", "sm", [](std::size_t n) { return fill("#MUSIC:", "\xE9", n); }},
        {"random bytes", "sm",
         [](std::size_t n) {
             // The fixed seed gives the same text on each run, and the small text is a prefix of
             // the big one.
             std::mt19937 rng(1);
             std::string s(n, '\0');
             for (char& c : s) c = static_cast<char>("#:;\n 01AZ\r/"[rng() % 11]);
             return s;
         }},
    };
    std::printf("%-28s %5s %12s %12s %8s %s\n", "input", "kind", "4 MiB (ms)", "16 MiB (ms)", "ratio", "verdict");
    double worst = 0;
    for (const Case& c : cases) {
        const std::string a = c.make(small);
        const std::string b = c.make(big);
        // Both measurements overwrite `r`, so the verdict printed below belongs to the 16 MiB
        // text.
        SimfileCheck::ChartResult r;
        const double ta = bestSeconds([&] { r = SimfileCheck::checkChart(a, c.kind); }, runs);
        const double tb = bestSeconds([&] { r = SimfileCheck::checkChart(b, c.kind); }, runs);
        worst = std::max(worst, tb);
        std::printf("%-28s %5s %12.1f %12.1f %8.2f %s\n", c.name, c.kind, ta * 1000, tb * 1000, tb / std::max(ta, 1e-9),
                    r.ok ? "ok" : r.reason->c_str());
    }
    std::printf("slowest 16 MiB chart: %.1f ms\n", worst * 1000);
    return 0;
}
