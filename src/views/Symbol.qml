import QtQuick
import "Theme.js" as Theme

// One of the window's symbols, tinted with a palette colour.
Image {
    property string name
    property string tint: "secondary"
    property real size: 16

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    source: name !== "" ? Theme.symbol(name, tint) : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
}
