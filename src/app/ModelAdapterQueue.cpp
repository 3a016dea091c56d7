#include "app/ModelAdapterQueue.h"

#include <QMetaObject>

ModelAdapterQueue::ModelAdapterQueue() : context_(std::make_unique<QObject>()) {}

// Destroying the context drops the calls posted to it that have not run.
ModelAdapterQueue::~ModelAdapterQueue() = default;

void ModelAdapterQueue::async(Task task) {
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}
