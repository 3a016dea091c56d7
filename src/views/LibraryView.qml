import QtQuick
import Kelvane
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "Theme.js" as Theme

// The Your Songs tab: the installed song groups, the choice among several
// StepMania copies, or the empty and missing-folder messages.
Item {
    id: root
    objectName: "libraryView"

    // Asked each time the tab comes on screen.
    Component.onCompleted: Kelvane.refreshLibrary()

    // A row's context menu opened (the window's Escape closes it).
    signal popoverOpened(var popover)

    Loader {
        anchors.fill: parent
        sourceComponent: Kelvane.libraryState === Kelvane.GameChooser ? chooserState
                       : Kelvane.libraryState === Kelvane.MissingFolder ? missingState
                       : Kelvane.libraryState === Kelvane.GroupList ? listState : emptyState
    }

    Component {
        id: chooserState
        MessageView {
            objectName: "gameChooser"
            symbol: Kelvane.chooserMessage.symbol
            color: Kelvane.chooserMessage.color
            title: Kelvane.chooserMessage.title
            text: Kelvane.chooserMessage.text
            Column {
                spacing: Theme.gap.item
                Repeater {
                    model: Kelvane.gameChoices
                    delegate: KButton {
                        required property var modelData
                        objectName: "game_" + modelData.index
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.title
                        onClicked: Kelvane.selectGame(modelData.index)
                    }
                }
                LinkButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Kelvane.words.chooseSongsFolder
                    onClicked: Kelvane.chooseSongsFolder()
                }
            }
        }
    }

    Component {
        id: missingState
        MessageView {
            objectName: "missingFolder"
            symbol: Kelvane.missingFolderMessage.symbol
            color: Kelvane.missingFolderMessage.color
            title: Kelvane.missingFolderMessage.title
            text: Kelvane.missingFolderMessage.text
            KButton {
                text: Kelvane.words.chooseSongsFolder
                highlighted: true
                onClicked: Kelvane.chooseSongsFolder()
            }
        }
    }

    Component {
        id: emptyState
        MessageView {
            objectName: "emptyLibrary"
            symbol: Kelvane.emptyLibraryMessage.symbol
            color: Kelvane.emptyLibraryMessage.color
            title: Kelvane.emptyLibraryMessage.title
            text: Kelvane.emptyLibraryMessage.text
            Row {
                spacing: Theme.gap.group
                KButton {
                    text: Kelvane.words.getSongsOnline
                    onClicked: Kelvane.showTab(Kelvane.OnlineTab)
                }
                KButton {
                    objectName: "addPackButton"
                    text: Kelvane.words.addAPack
                    highlighted: true
                    onClicked: Kelvane.chooseFile()
                }
            }
        }
    }

    Component {
        id: listState
        ColumnLayout {
            objectName: "groupList"
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.space.inset
                Layout.rightMargin: Theme.space.inset
                Layout.topMargin: Theme.space.top
                Layout.bottomMargin: Theme.space.under
                spacing: Theme.gap.small
                Text {
                    text: Kelvane.words.yourSongs
                    font.pixelSize: Theme.size.title2
                    font.weight: Font.DemiBold
                    color: Theme.palette.label
                }
                RowLayout {
                    spacing: Theme.gap.text
                    Layout.fillWidth: true
                    Text {
                        objectName: "libraryHeader"
                        text: Kelvane.libraryHeader
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.size.body
                        color: Theme.palette.secondary
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        Layout.fillWidth: true
                        // Whole pixels: a width a fraction short of the
                        // text's would shorten it.
                        Layout.preferredWidth: Math.ceil(implicitWidth)
                        Layout.maximumWidth: Math.ceil(implicitWidth)
                    }
                    LinkButton {
                        objectName: "headerShowInFinder"
                        text: Kelvane.words.showInFinder
                        onClicked: Kelvane.openSongsFolder()
                    }
                    Item { Layout.fillWidth: true; Layout.preferredWidth: 0 }
                }
            }

            ListView {
                id: list
                objectName: "libraryList"
                Accessible.role: Accessible.List
                Accessible.name: Kelvane.words.groupListName
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                focus: true
                activeFocusOnTab: true
                model: Kelvane.library
                // The one selection is the model's: the arrow keys move it
                // there, and the highlight, Delete, the footer and the
                // context menu all follow it.
                keyNavigationEnabled: false
                ScrollBar.vertical: ScrollBar {}
                Keys.onUpPressed: Kelvane.stepLibrarySelection(-1)
                Keys.onDownPressed: Kelvane.stepLibrarySelection(1)
                FocusRing { parent: list; shown: list.activeFocus; inside: true; cornerRadius: 0 }
                Keys.onDeletePressed: Kelvane.deleteSelected()
                function showSelected() {
                    const index = Kelvane.library.indexOf(Kelvane.librarySelection)
                    if (index >= 0) positionViewAtIndex(index, ListView.Contain)
                }
                Connections {
                    target: Kelvane
                    function onLibrarySelectionChanged() { list.showSelected() }
                }
                Component.onCompleted: showSelected()
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Backspace) {
                        Kelvane.deleteSelected()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Menu
                               || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                        list.openSelectedMenu()
                        event.accepted = true
                    }
                }
                // The context menu by keyboard (the Menu key, Shift+F10):
                // the highlighted row's, opened at that row.
                function openSelectedMenu() {
                    const index = Kelvane.library.indexOf(Kelvane.librarySelection)
                    if (index < 0) return
                    positionViewAtIndex(index, ListView.Contain)
                    const shown = itemAtIndex(index)
                    if (shown) shown.openMenu()
                }
                delegate: Rectangle {
                    id: groupRow
                    objectName: "group_" + model.name
                    readonly property string groupName: model.name
                    readonly property bool selected: groupName === Kelvane.librarySelection
                    Accessible.role: Accessible.ListItem
                    Accessible.name: groupName
                    Accessible.description: model.detail
                    Accessible.selected: selected
                    width: ListView.view.width - 2 * Theme.space.listRow
                    x: Theme.space.listRow
                    height: rowLayout.implicitHeight + 2 * Theme.pad.listRow.v
                    radius: Theme.radius.control
                    color: selected ? Theme.palette.selection : "transparent"
                    function openMenu() { groupMenu.popupUnder(groupRow, nameText) }

                    RowLayout {
                        id: rowLayout
                        anchors.fill: parent
                        anchors.leftMargin: Theme.pad.listRow.h
                        anchors.rightMargin: Theme.pad.listRow.h
                        anchors.topMargin: Theme.pad.listRow.v
                        anchors.bottomMargin: Theme.pad.listRow.v
                        spacing: Theme.gap.group
                        Image {
                            source: Theme.folderIcon
                            sourceSize: Qt.size(64, 64)
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                        }
                        ColumnLayout {
                            spacing: Theme.gap.tight
                            Layout.fillWidth: true
                            Text {
                                id: nameText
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
                                text: model.detail
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.size.caption
                                color: Theme.palette.secondary
                                Layout.fillWidth: true
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onPressed: (mouse) => {
                            list.forceActiveFocus()
                            Kelvane.librarySelection = groupRow.groupName
                            if (mouse.button === Qt.RightButton) groupMenu.popup()
                        }
                    }
                    RowMenu {
                        id: groupMenu
                        objectName: "groupMenu"
                        onOpened: root.popoverOpened(groupMenu)
                        MenuItem {
                            text: Kelvane.words.showInFinder
                            onTriggered: Kelvane.revealGroup(groupRow.groupName)
                        }
                        MenuSeparator {}
                        MenuItem {
                            objectName: "menuMoveToTrash"
                            text: Kelvane.words.moveToTrash
                            enabled: Kelvane.trashEnabled
                            onTriggered: Kelvane.moveToTrash(groupRow.groupName)
                        }
                    }
                }
            }

            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.palette.separator }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.space.bar
                Layout.rightMargin: Theme.space.bar
                Layout.topMargin: Theme.space.footer
                Layout.bottomMargin: Theme.space.footer
                spacing: Theme.gap.wide
                Text {
                    objectName: "libraryFooter"
                    text: Kelvane.libraryFooter
                    font.pixelSize: Theme.size.callout
                    color: Theme.palette.secondary
                }
                Item { Layout.fillWidth: true }
                KButton {
                    objectName: "footerShowInFinder"
                    text: Kelvane.words.showInFinder
                    enabled: Kelvane.hasSelectedGroup
                    onClicked: Kelvane.revealGroup(Kelvane.librarySelection)
                }
                KButton {
                    objectName: "footerMoveToTrash"
                    text: Kelvane.words.moveToTrashAsk
                    enabled: Kelvane.trashEnabled
                    onClicked: Kelvane.moveToTrash(Kelvane.librarySelection)
                }
            }
        }
    }
}
