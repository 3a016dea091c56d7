import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "Theme.js" as Theme

// The Your Songs tab: the installed song groups, the choice among several
// StepMania copies, or the empty and missing-folder messages.
Item {
    id: root
    objectName: "libraryView"

    // Asked each time the tab comes on screen.
    Component.onCompleted: appModel.refreshLibrary()

    function defaultAction() {
        if (view.libraryState === "missingFolder") appModel.chooseSongsFolder()
        else if (view.libraryState === "empty") appModel.chooseFile()
    }

    Loader {
        anchors.fill: parent
        sourceComponent: view.libraryState === "chooser" ? chooserState
                       : view.libraryState === "missingFolder" ? missingState
                       : view.libraryState === "list" ? listState : emptyState
    }

    Component {
        id: chooserState
        MessageView {
            objectName: "gameChooser"
            symbol: view.chooserMessage.symbol
            color: view.chooserMessage.color
            title: view.chooserMessage.title
            text: view.chooserMessage.text
            Column {
                spacing: 8
                Repeater {
                    model: view.gameChoices
                    delegate: KButton {
                        required property var modelData
                        objectName: "game_" + modelData.index
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.title
                        onClicked: appModel.selectGame(modelData.index)
                    }
                }
                LinkButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.words.chooseSongsFolder
                    onClicked: appModel.chooseSongsFolder()
                }
            }
        }
    }

    Component {
        id: missingState
        MessageView {
            objectName: "missingFolder"
            symbol: view.missingFolderMessage.symbol
            color: view.missingFolderMessage.color
            title: view.missingFolderMessage.title
            text: view.missingFolderMessage.text
            KButton {
                text: view.words.chooseSongsFolder
                highlighted: true
                onClicked: appModel.chooseSongsFolder()
            }
        }
    }

    Component {
        id: emptyState
        MessageView {
            objectName: "emptyLibrary"
            symbol: view.emptyLibraryMessage.symbol
            color: view.emptyLibraryMessage.color
            title: view.emptyLibraryMessage.title
            text: view.emptyLibraryMessage.text
            Row {
                spacing: 12
                KButton {
                    text: view.words.getSongsOnline
                    onClicked: appModel.showTab("online")
                }
                KButton {
                    objectName: "addPackButton"
                    text: view.words.addAPack
                    highlighted: true
                    onClicked: appModel.chooseFile()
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
                Layout.bottomMargin: 10
                spacing: 4
                Text {
                    text: view.words.yourSongs
                    font.pixelSize: Theme.size.title2
                    font.weight: Font.DemiBold
                    color: Theme.palette.label
                }
                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    Text {
                        objectName: "libraryHeader"
                        text: view.libraryHeader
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
                        text: view.words.showInFinder
                        onClicked: appModel.openSongsFolder()
                    }
                    Item { Layout.fillWidth: true; Layout.preferredWidth: 0 }
                }
            }

            ListView {
                id: list
                objectName: "libraryList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                focus: true
                activeFocusOnTab: true
                model: view.library
                currentIndex: view.library.indexOf(appModel.librarySelection)
                ScrollBar.vertical: ScrollBar {}
                Keys.onDeletePressed: view.deleteSelected()
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Backspace) {
                        view.deleteSelected()
                        event.accepted = true
                    }
                }
                delegate: Rectangle {
                    id: groupRow
                    objectName: "group_" + model.name
                    readonly property string groupName: model.name
                    width: ListView.view.width - 24
                    x: 12
                    height: rowLayout.implicitHeight + 6
                    radius: 6
                    color: ListView.isCurrentItem ? Theme.palette.selection : "transparent"

                    RowLayout {
                        id: rowLayout
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        anchors.topMargin: 3
                        anchors.bottomMargin: 3
                        spacing: 12
                        Image {
                            source: Theme.folderIcon
                            sourceSize: Qt.size(64, 64)
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                        }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Text {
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
                            appModel.librarySelection = groupRow.groupName
                            if (mouse.button === Qt.RightButton) groupMenu.popup()
                        }
                    }
                    Menu {
                        id: groupMenu
                        MenuItem {
                            text: view.words.showInFinder
                            onTriggered: view.revealGroup(groupRow.groupName)
                        }
                        MenuSeparator {}
                        MenuItem {
                            objectName: "menuMoveToTrash"
                            text: view.words.moveToTrash
                            enabled: !appModel.busy
                            onTriggered: appModel.moveToTrash(groupRow.groupName)
                        }
                    }
                }
            }

            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.palette.separator }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.space.bar
                Layout.rightMargin: Theme.space.bar
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 10
                Text {
                    objectName: "libraryFooter"
                    text: view.libraryFooter
                    font.pixelSize: Theme.size.callout
                    color: Theme.palette.secondary
                }
                Item { Layout.fillWidth: true }
                KButton {
                    objectName: "footerShowInFinder"
                    text: view.words.showInFinder
                    enabled: view.hasSelectedGroup
                    onClicked: view.revealGroup(appModel.librarySelection)
                }
                KButton {
                    objectName: "footerMoveToTrash"
                    text: view.words.moveToTrashAsk
                    enabled: view.hasSelectedGroup && !appModel.busy
                    onClicked: appModel.moveToTrash(appModel.librarySelection)
                }
            }
        }
    }
}
