import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane
import "Theme.js" as Theme

// One group of the plan (a row of the adapter's `groups`): its tick box,
// folder icon, name and caption. Unticking it deselects the group.
CheckBox {
    id: tick
    readonly property string groupName: model.name
    readonly property string caption: model.caption
    readonly property string captionColor: model.captionColor
    objectName: "group_" + groupName
    text: groupName
    checked: model.ticked
    enabled: model.enabled
    onToggled: {
        Kelvane.setGroupSelected(groupName, checked)
        checked = Qt.binding(() => model.ticked)
    }
    topPadding: 2
    bottomPadding: 2
    indicator: Rectangle {
        x: tick.leftPadding
        y: tick.topPadding + (tick.availableHeight - height) / 2
        width: 16
        height: 16
        radius: 4
        color: tick.checked ? Theme.palette.accent : Theme.palette.tickBox
        border.width: 1
        border.color: tick.checked ? Theme.palette.accent : Theme.palette.tickBorder
        opacity: tick.enabled ? 1 : 0.45
        FocusRing { shown: tick.visualFocus; cornerRadius: 4 }
        Text {
            anchors.centerIn: parent
            visible: tick.checked
            text: Kelvane.words.tick
            color: Theme.palette.onAccent
            font.pixelSize: Theme.size.callout
            font.bold: true
        }
    }
    contentItem: Item {
        implicitWidth: label.implicitWidth + tick.indicator.width + tick.spacing
        implicitHeight: label.implicitHeight
        RowLayout {
            id: label
            anchors.fill: parent
            anchors.leftMargin: tick.indicator.width + tick.spacing
            spacing: 10
            Image {
                source: Theme.folderIcon
                sourceSize: Qt.size(44, 44)
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
            }
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                // The whole name, on as many lines as it needs.
                Text {
                    objectName: "groupName"
                    text: tick.groupName
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.size.body
                    color: Theme.palette.label
                    opacity: tick.enabled ? 1 : 0.55
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "caption"
                    text: tick.caption
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.size.caption
                    color: Theme.color(tick.captionColor)
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
            }
        }
    }
}
