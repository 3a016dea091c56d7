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
    Accessible.name: groupName
    Accessible.description: caption
    checked: model.ticked
    enabled: model.enabled
    onToggled: {
        Kelvane.setGroupSelected(groupName, checked)
        checked = Qt.binding(() => model.ticked)
    }
    topPadding: Theme.pad.tick
    bottomPadding: Theme.pad.tick
    indicator: Rectangle {
        x: tick.leftPadding
        y: tick.topPadding + (tick.availableHeight - height) / 2
        width: 16
        height: 16
        radius: Theme.radius.tick
        color: tick.checked ? Theme.palette.accent : Theme.palette.tickBox
        border.width: 1
        border.color: tick.checked ? Theme.palette.accent : Theme.palette.tickBorder
        opacity: tick.enabled ? 1 : Theme.disabledOpacity
        FocusRing { shown: tick.visualFocus; cornerRadius: Theme.radius.tick }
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
            spacing: Theme.gap.wide
            Image {
                source: Theme.folderIcon
                sourceSize: Qt.size(44, 44)
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
            }
            ColumnLayout {
                spacing: Theme.gap.hairline
                Layout.fillWidth: true
                // The whole name, on as many lines as it needs.
                Text {
                    objectName: "groupName"
                    text: tick.groupName
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.size.body
                    color: Theme.palette.label
                    opacity: tick.enabled ? 1 : Theme.disabledOpacity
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
