import QtQuick
import QtQuick.Controls.Basic
import "Theme.js" as Theme

// A button drawn as a link.
AbstractButton {
    id: control
    property real pixelSize: Theme.size.body
    property string symbol: ""
    Accessible.name: text
    Accessible.role: Accessible.Link

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    contentItem: Item {}
    Row {
        id: row
        spacing: Theme.gap.small
        Symbol {
            visible: control.symbol !== ""
            name: control.symbol
            tint: "accent"
            size: control.pixelSize + 2
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            font.pixelSize: control.pixelSize
            font.underline: control.hovered
            color: Theme.palette.accent
            opacity: control.enabled ? 1 : Theme.disabledOpacity
        }
    }
    FocusRing { shown: control.visualFocus; cornerRadius: Theme.radius.link }
}
