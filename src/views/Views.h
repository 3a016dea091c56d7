#pragma once

#include <QString>
#include <QUrl>

// The window's QML views, their script and the window's own SVG symbols,
// built into the program as Qt resources under qrc:/kelvane/views/.
namespace Views {

// The address of one view file, such as "SidebarView.qml".
QUrl source(const QString& file);

// The resource path of one symbol, such as "folder" (":/kelvane/views/symbols/folder.svg").
QString symbolPath(const QString& name);

}  // namespace Views
