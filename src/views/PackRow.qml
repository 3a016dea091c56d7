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
    Accessible.role: Accessible.ListItem
    Accessible.name: model.name
    Accessible.description: model.status
    signal popoverOpened(var popover)
    implicitHeight: layout.implicitHeight + 2 * Theme.pad.packRow

    // The licence popover, made while it is shown.
    property bool infoState: false
    function showLicence() {
        if (licence.item) licence.item.dismiss()
        infoState = true
    }
    Loader {
        id: licence
        active: row.infoState
        sourceComponent: LicencePopover {
            name: model.name
            licence: model.licence
            sourceTitle: model.sourceTitle
            onOpenSource: Kelvane.openPackSource(row.packID)
            onDismissed: row.infoState = false
        }
        // A loaded window is made transient for the view's own window,
        // which is not on the screen: it is handed back to the main window
        // before it is shown.
        onLoaded: {
            item.transientParent = Qt.binding(() => Kelvane.window)
            item.present(infoButton, row.ListView.view)
            row.popoverOpened(item)
        }
    }
    // A control of the row that the keyboard reached is scrolled into sight.
    readonly property bool hasKeyboard: infoButton.activeFocus || get.activeFocus || tryAgain.activeFocus
                                        || ring.activeFocus
    onHasKeyboardChanged: if (hasKeyboard) ListView.view.positionViewAtIndex(index, ListView.Contain)

    // The context menu by keyboard: the Menu key or Shift+F10 on a control
    // of the row opens it at the row, as a right click on it does.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            menu.popupUnder(row, nameText)
            event.accepted = true
        }
    }

    // The popover belongs to its place in the list: scrolling closes it.
    Connections {
        target: row.ListView.view
        function onContentYChanged() { if (licence.item) licence.item.dismiss() }
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: Theme.space.bar
        anchors.rightMargin: Theme.space.bar
        anchors.topMargin: Theme.pad.packRow
        anchors.bottomMargin: Theme.pad.packRow
        spacing: Theme.gap.group

        Image {
            source: Theme.packIcon(model.extension)
            sourceSize: Qt.size(80, 80)
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            fillMode: Image.PreserveAspectFit
        }
        ColumnLayout {
            spacing: Theme.gap.tight
            Layout.fillWidth: true
            Text {
                id: nameText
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
        Item { Layout.minimumWidth: Theme.gap.group }
        AbstractButton {
            id: infoButton
            objectName: "infoButton"
            Accessible.name: Kelvane.words.licenceName
            Accessible.description: Kelvane.words.licenceTip
            implicitWidth: 20
            implicitHeight: 20
            contentItem: Item {}
            Symbol { anchors.centerIn: parent; name: "info.circle"; tint: "secondary"; size: 17 }
            FocusRing { shown: infoButton.visualFocus; cornerRadius: infoButton.width / 2 }
            onClicked: row.showLicence()
            Tip { text: Kelvane.words.licenceTip }
        }
        Item {
            objectName: "control"
            Layout.preferredWidth: 92
            Layout.preferredHeight: 26
            readonly property int kind: model.control

            ProgressRing {
                id: ring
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
                id: tryAgain
                objectName: "tryAgain"
                visible: model.control === Kelvane.TryAgainControl
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: Kelvane.words.tryAgain
                enabled: Kelvane.canGetOnline
                onClicked: Kelvane.installOnline(row.packID)
            }
            CapsuleButton {
                id: get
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

    RowMenu {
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
            onTriggered: row.showLicence()
        }
    }
}
