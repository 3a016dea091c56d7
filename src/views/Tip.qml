import QtQuick
import QtQuick.Controls.Basic
import "Theme.js" as Theme

// A tooltip for its parent, shown while the pointer rests on it. The text
// is always shown as written.
Item {
    id: root
    property string text
    readonly property bool shown: popup.visible

    anchors.fill: parent

    HoverHandler { id: hover }

    ToolTip {
        id: popup
        parent: root
        visible: hover.hovered && root.text !== ""
        delay: 600
        text: root.text
        contentItem: Text {
            text: popup.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.size.callout
            color: Theme.palette.label
        }
    }
}
