#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QElapsedTimer>

#include "CatalogFixture.h"
#include "WindowHarness.h"
#include "XDisplay.h"
#include "catalog/CatalogKeys.h"
#include "catalog/TrustStore.h"

// The window on the display with the online list served by the local HTTPS
// catalogue host: packs "p-1" ... "p-<n>", each a real pack of one group.
class OnlineOnDisplay : public windowtest::WindowTest {
public:
    test::CatalogHost host;
    MemoryTrustStore store;

    OnlineOnDisplay() {
        catalogSource->loader = [this](CatalogDate now, const CancelToken& stop) {
            return Catalog::load(*URL::parse(host.url("/catalog.json")), {.persist = false, .stop = &stop}, store,
                                 CatalogKeys::builtIn(), now);
        };
        songsFolder();
    }

    // Serves a list of `count` packs, the first with a source link; the
    // licence of pack i is `licence(i)` when given.
    void offer(int count, const std::function<std::string(int)>& licence = {}) {
        auto packs = nlohmann::json::array();
        nlohmann::json routes = nlohmann::json::object();
        for (int i = 1; i <= count; ++i) {
            const auto id = "p-" + std::to_string(i);
            const auto path = writePack(id + ".zip", {"Pack Group " + std::to_string(i)});
            const auto bytes = test::readFile(path);
            auto entry = test::packEntry(id, bytes, "files/" + id + ".zip");
            entry["license"] =
                licence ? licence(i) : "Free to play and to share, as long as the songs are not sold. " + id;
            if (i == 1) entry["source"] = "https://songs.example/packs/" + id;
            packs.push_back(entry);
            routes["/files/" + id + ".zip"] = {{"body_file", host.file(id + ".zip", bytes).string()}};
        }
        const std::string body = test::catalogRoot(7, 30 * 86400, packs).dump();
        routes["/catalog.json"] = {{"body_b64", CatalogKeys::encodeBase64(body)}};
        routes["/catalog.json.sig"] = {{"body_b64", CatalogKeys::encodeBase64(test::sign(body, "primary"))}};
        host.routes(routes);
    }

    // Opens the window on the display and shows the online list.
    void openOnline() {
        open();
        ASSERT_TRUE(windowtest::exposedInTime(window().windowHandle()));
        ASSERT_TRUE(xdisplay::waitFor([&] { return window().windowHandle()->isActive(); }));
        xdisplay::key("ctrl+2");
        settle();
        ASSERT_TRUE(model().catalog()) << model().catalogError().value_or("");
        ASSERT_TRUE(visible("catalogueList"));
        ASSERT_TRUE(listAtRest());
    }

    // Waits until the list's first row has stood still for a while: the
    // header's lines settle after the list is shown, and a click aimed at a
    // row that still moves lands beside it.
    bool listAtRest() {
        QPointF last(-1, -1);
        QElapsedTimer still;
        still.start();
        return xdisplay::waitFor([&] {
            auto* first = maybeItem("pack_p-1");
            const QPointF at = first ? first->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
            if (!first || at != last) {
                last = at;
                still.restart();
                return false;
            }
            return still.elapsed() >= 250;
        });
    }

    QQuickItem* row(int i) { return item(QString("pack_p-%1").arg(i)); }
};
