/*
 * Builds resource addresses for views and symbols by joining strings, without checking existence.
 */
#include "views/Views.h"

namespace Views {

QUrl source(const QString& file) { return QUrl("qrc:/kelvane/views/" + file); }

QString symbolPath(const QString& name) { return ":/kelvane/views/symbols/" + name + ".svg"; }

}  // namespace Views
