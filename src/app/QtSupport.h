#pragma once

#include <memory>

#include <QColor>
#include <QObject>
#include <QQuickImageProvider>

#include "model/TaskQueue.h"

// The model's main queue in the window: each task runs on the Qt event
// loop's thread, in the order handed over. Tasks still waiting when the
// queue is destroyed are dropped, never run.
class QtMainQueue final : public TaskQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void async(Task task) override;

private:
    std::unique_ptr<QObject> context_;
};

// The window's symbols: "image://symbol/<name>?color=<#rrggbb>" draws the
// SVG file <name>.svg of the views' resources, with "currentColor" taken as
// the given colour, at the requested size.
class SymbolProvider final : public QQuickImageProvider {
public:
    SymbolProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The SVG text of a symbol tinted with a colour; empty for an unknown name.
    static QByteArray tinted(const QString& name, const QColor& color);
};
