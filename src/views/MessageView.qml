import QtQuick
import QtQuick.Layouts
import "Theme.js" as Theme

// The full-area message of every empty, waiting, error and result state:
// a symbol, a title, a text that wraps (at most 440 wide, never cut) and
// the actions under it, centred in the area.
Item {
    id: root
    property string symbol
    property string color: "secondary"
    property string title
    property string text
    default property alias actions: actionArea.data

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 2 * Theme.space.message)
        interactive: contentHeight > height
        clip: true

        ColumnLayout {
            id: column
            x: (flick.width - width) / 2
            y: Math.max(Theme.space.message, (flick.contentHeight - implicitHeight) / 2)
            width: Math.min(flick.width - 2 * Theme.space.message, Math.max(titleText.implicitWidth, 440, actionArea.implicitWidth))
            spacing: Theme.gap.group

            Symbol {
                objectName: "messageSymbol"
                name: root.symbol
                tint: root.color
                size: 52
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 52
                Layout.preferredHeight: 52
                Layout.bottomMargin: Theme.gap.small
            }
            Text {
                id: titleText
                objectName: "messageTitle"
                text: root.title
                textFormat: Text.PlainText
                font.pixelSize: Theme.size.title2
                font.weight: Font.DemiBold
                color: Theme.palette.label
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Text {
                objectName: "messageText"
                text: root.text
                textFormat: Text.PlainText
                color: Theme.palette.secondary
                font.pixelSize: Theme.size.body
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: root.text !== ""
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(implicitWidth, 440, column.width)
                Layout.maximumWidth: 440
            }
            Item {
                id: actionArea
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: Theme.gap.item
                implicitWidth: childrenRect.width
                implicitHeight: childrenRect.height
            }
        }
    }
}
