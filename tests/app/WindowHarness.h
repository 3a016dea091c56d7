#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QString>
#include <QTest>

#include "RecordingPorts.h"
#include "app/MainWindow.h"
#include "app/WindowParts.h"
#include "model/KelvaneModel.h"
#include "model/TaskQueue.h"
#include "support/Packs.h"
#include "support/TestSupport.h"

// The real window, offscreen, over the real model: the analysis, installer,
// catalogue load and downloader are real, the worker queues are run by the
// test, and dialogs, reveal, games and the catalogue source are recording
// ports. Every warning Qt or QML prints fails the test.
namespace windowtest {

// The one application object of the test program (offscreen, software
// rendering, the program's locale).
QApplication& application();

// Whether the window is exposed within the tests' wait limit (a window
// manager maps the frame first; on a loaded machine that can take longer
// than Qt's default of five seconds).
bool exposedInTime(QWindow* window);

// Warnings printed since the last call, emptied by the call.
std::vector<std::string> takeWarnings();

class WindowTest : public ::testing::Test {
public:
    test::ScopedHome home;
    test::TempDir dir;
    std::shared_ptr<modeltest::RecordingSettings> settings = std::make_shared<modeltest::RecordingSettings>();
    std::shared_ptr<modeltest::RecordingDialogs> dialogs = std::make_shared<modeltest::RecordingDialogs>();
    std::shared_ptr<modeltest::RecordingReveal> reveal = std::make_shared<modeltest::RecordingReveal>();
    std::shared_ptr<modeltest::RecordingApplications> applications =
        std::make_shared<modeltest::RecordingApplications>();
    std::shared_ptr<modeltest::RecordingSongsChanged> songsChanged =
        std::make_shared<modeltest::RecordingSongsChanged>();
    std::shared_ptr<modeltest::RecordingRecent> recent = std::make_shared<modeltest::RecordingRecent>();
    std::shared_ptr<modeltest::ListedGames> games = std::make_shared<modeltest::ListedGames>();
    std::shared_ptr<modeltest::FunctionCatalog> catalogSource = std::make_shared<modeltest::FunctionCatalog>();
    std::shared_ptr<modeltest::FixedClock> clock = std::make_shared<modeltest::FixedClock>();

    // With `holdMainQueue` set before open(), the model's main queue is run
    // by the test too (`main`), so it can stop between two published states.
    bool holdMainQueue = false;
    DrainQueue* main = nullptr;
    DrainQueue* work = nullptr;
    DrainQueue* catalogue = nullptr;
    DrainQueue* scans = nullptr;
    std::unique_ptr<WindowParts> parts;
    // The quit question: how often it was asked and what the user answers.
    int quitQuestions = 0;
    bool stopAndQuit = false;

    WindowTest();
    ~WindowTest() override;
    void TearDown() override;

    // Makes and shows the window; `start` also starts the model.
    void open(bool start = true);
    KelvaneModel& model() { return parts->model(); }
    MainWindow& window() { return parts->window(); }

    // Runs the worker queues and the event loop until nothing is left.
    void settle();
    // Runs the event loop only (the workers wait).
    void events();

    // A Songs folder chosen by hand before the start.
    std::filesystem::path songsFolder(const std::string& name = "Songs");
    // A pack with one playable song per group.
    std::filesystem::path writePack(const std::string& file, const std::vector<std::string>& groups,
                                    test::PackEntries extra = {});

    // Items of the sidebar, the content or a sheet, by object name; fails
    // the test when there is none (visible or not).
    QQuickItem* item(const QString& name, QQuickWidget* in = nullptr);
    QQuickItem* maybeItem(const QString& name, QQuickWidget* in = nullptr);
    QQuickItem* itemIn(QQuickItem* root, const QString& name);
    QQuickWindow* sheet(const QString& name);
    QString text(const QString& name, QQuickWidget* in = nullptr);
    bool visible(const QString& name, QQuickWidget* in = nullptr);
    bool enabled(const QString& name, QQuickWidget* in = nullptr);
    // A real mouse click on the item's centre.
    void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton);
    void click(const QString& name, QQuickWidget* in = nullptr) { click(item(name, in)); }
    // A key pressed in the main window.
    void key(int key);

    // Every text shown under an item (visible texts only).
    std::vector<std::string> texts(QQuickItem* root);
    bool shows(const std::string& text, QQuickItem* root = nullptr);
};

}  // namespace windowtest
