import QtQuick
import "Theme.js" as Theme

// One of the window's symbols, tinted with a palette colour.
Item {
    property string name
    property string tint: "secondary"
    property real size: 16

    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.fill: parent
        sourceSize: Qt.size(Math.ceil(parent.size * 2), Math.ceil(parent.size * 2))
        source: parent.name !== "" ? Theme.symbol(parent.name, parent.tint) : ""
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
}
