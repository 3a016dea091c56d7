import QtQuick
import Kelvane
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "Theme.js" as Theme

// One catalogue pack: icon, name, status line, the licence button and the
// control that follows the pack's online job; a context menu offers the
// same actions.
Item {
    id: row
    objectName: "pack_" + model.key
    readonly property string packID: model.key
    signal popoverOpened(var popover)
    implicitHeight: layout.implicitHeight + 10

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: Theme.space.bar
        anchors.rightMargin: Theme.space.bar
        anchors.topMargin: 5
        anchors.bottomMargin: 5
        spacing: 12

        Image {
            source: Theme.packIcon(model.extension)
            sourceSize: Qt.size(80, 80)
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            fillMode: Image.PreserveAspectFit
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                objectName: "packName"
                text: model.name
                textFormat: Text.PlainText
                font.pixelSize: Theme.size.body
                font.weight: Font.Medium
                color: Theme.palette.label
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            Text {
                objectName: "packStatus"
                text: model.status
                textFormat: Text.PlainText
                font.pixelSize: Theme.size.caption
                color: Theme.color(model.statusColor)
                wrapMode: Text.Wrap
                maximumLineCount: model.statusLines > 0 ? model.statusLines : 1000
                elide: Text.ElideRight
                Layout.fillWidth: true
                Tip { objectName: "statusTip"; text: model.statusTooltip }
            }
        }
        Item { Layout.minimumWidth: 12 }
        AbstractButton {
            id: infoButton
            objectName: "infoButton"
            implicitWidth: 20
            implicitHeight: 20
            contentItem: Item {}
            Symbol { anchors.centerIn: parent; name: "info.circle"; tint: "secondary"; size: 17 }
            onClicked: licence.open()
            Tip { text: Kelvane.words.licenceTip }

            Popup {
                id: licence
                objectName: "licencePopover"
                // Below the button, and moved left as far as the row's right
                // edge needs. Placed each time it opens: the layout moves the
                // button after the row is made.
                y: infoButton.height + 4
                onOpened: row.popoverOpened(licence)
                onAboutToShow: x = Math.min(0, row.width - infoButton.mapToItem(row, 0, 0).x - width - 8)
                width: 440
                padding: 16
                background: Rectangle {
                    color: Theme.palette.background
                    radius: 8
                    border.width: 1
                    border.color: Theme.palette.separator
                }
                contentItem: ColumnLayout {
                    spacing: 10
                    Text {
                        text: model.name
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.size.headline
                        font.weight: Font.DemiBold
                        color: Theme.palette.label
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "licenceText"
                        text: model.licence
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.size.body
                        color: Theme.palette.label
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    LinkButton {
                        objectName: "sourceLink"
                        visible: model.sourceTitle !== ""
                        text: model.sourceTitle
                        onClicked: Kelvane.openPackSource(row.packID)
                    }
                }
            }
        }
        Item {
            objectName: "control"
            Layout.preferredWidth: 92
            Layout.preferredHeight: 26
            readonly property int kind: model.control

            ProgressRing {
                objectName: "ring"
                visible: model.control === Kelvane.RingControl
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                value: model.fraction
                onStop: Kelvane.stop()
            }
            Spinner {
                objectName: "spinner"
                visible: model.control === Kelvane.SpinnerControl
                running: visible
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: 20
            }
            Symbol {
                objectName: "check"
                visible: model.control === Kelvane.CheckControl
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.circle.fill"
                tint: "green"
                size: 18
                Tip { text: Kelvane.words.installedTip }
            }
            CapsuleButton {
                objectName: "tryAgain"
                visible: model.control === Kelvane.TryAgainControl
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: Kelvane.words.tryAgain
                enabled: Kelvane.canGetOnline
                onClicked: Kelvane.installOnline(row.packID)
            }
            CapsuleButton {
                objectName: "get"
                visible: model.control === Kelvane.GetControl
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: Kelvane.words.get
                enabled: Kelvane.canGetOnline
                onClicked: Kelvane.installOnline(row.packID)
                Tip { text: model.getTooltip }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: menu.popup()
    }

    Menu {
        id: menu
        objectName: "packMenu"
        onOpened: row.popoverOpened(menu)
        // "Show in Finder" for a pack installed earlier, else "Get": one
        // item with two faces, so the arrow keys never land on a hidden one.
        MenuItem {
            objectName: model.installed ? "menuShowInFinder" : "menuGet"
            text: model.installed ? Kelvane.words.showInFinder : Kelvane.words.get
            enabled: model.installed || Kelvane.canGetOnline
            onTriggered: model.installed ? Kelvane.revealInstalledPack(row.packID) : Kelvane.installOnline(row.packID)
        }
        MenuItem {
            objectName: "menuLicence"
            text: Kelvane.words.licenceAndSource
            onTriggered: licence.open()
        }
    }
}
