#pragma once

#include <memory>

#include <QObject>

#include "model/TaskQueue.h"

// The model's main queue in the window: each task is posted to the Qt event
// loop of the thread that made the queue and runs there. Tasks not yet run
// when the queue goes away are dropped, never run. Tasks may be handed over
// from any thread.
class ModelAdapterQueue final : public TaskQueue {
public:
    ModelAdapterQueue();
    ~ModelAdapterQueue() override;

    void async(Task task) override;

private:
    std::unique_ptr<QObject> context_;
};
