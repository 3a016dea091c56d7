import QtQuick
import Kelvane
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "Theme.js" as Theme

// The pack's licence and readme texts, one at a time, chosen from a list,
// in a fixed frame wider than the content area.
Sheet {
    id: sheet
    property var docs: []
    property string caption: ""
    property int index: 0

    readonly property int shownIndex: Kelvane.shownDocument(index, docs.length)

    title: Kelvane.words.documentsTitle
    frame: Qt.size(720, 500)

    Item {
        anchors.fill: parent

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: Theme.space.sheet
            spacing: Theme.gap.group

            Text {
                text: Kelvane.words.documentsTitle
                font.pixelSize: Theme.size.headline
                font.weight: Font.DemiBold
                color: Theme.palette.label
            }

            Text {
                objectName: "noDocuments"
                visible: sheet.docs.length === 0
                text: Kelvane.words.noDocuments
                color: Theme.palette.secondary
                font.pixelSize: Theme.size.body
            }

            Rectangle {
                visible: sheet.docs.length > 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                border.width: 1
                border.color: Theme.faint(0.25)
                color: "transparent"

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: parent.border.width
                    spacing: 0

                    ListView {
                        id: list
                        objectName: "documentList"
                        Accessible.role: Accessible.List
                        Accessible.name: Kelvane.words.documentListName
                        Layout.preferredWidth: 190
                        Layout.fillHeight: true
                        clip: true
                        model: sheet.docs
                        currentIndex: sheet.shownIndex
                        // The arrow keys choose the document before or after the one shown.
                        activeFocusOnTab: true
                        keyNavigationEnabled: false
                        Keys.onUpPressed: sheet.index = Math.max(0, sheet.shownIndex - 1)
                        Keys.onDownPressed: sheet.index = Math.min(sheet.docs.length - 1, sheet.shownIndex + 1)
                        FocusRing { parent: list; shown: list.activeFocus; inside: true; cornerRadius: 0 }
                        delegate: Rectangle {
                            required property var modelData
                            required property int index
                            Accessible.role: Accessible.ListItem
                            Accessible.name: modelData.name
                            Accessible.selected: index === sheet.shownIndex
                            width: ListView.view.width
                            height: 26
                            color: index === sheet.shownIndex ? Theme.palette.selection : Theme.palette.sidebar
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                x: Theme.space.sidebarRow
                                spacing: Theme.gap.text
                                Symbol { name: "doc.text"; tint: "accent"; size: 14 }
                                Text {
                                    text: modelData.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.size.body
                                    color: Theme.palette.label
                                    elide: Text.ElideMiddle
                                    width: 150
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: {
                                    list.forceActiveFocus()
                                    sheet.index = index
                                }
                            }
                            Tip { text: modelData.path }
                        }
                        Rectangle {
                            z: -1
                            anchors.fill: parent
                            color: Theme.palette.sidebar
                        }
                    }

                    Rectangle {
                        Layout.preferredWidth: 1
                        Layout.fillHeight: true
                        color: Theme.palette.separator
                    }

                    ScrollView {
                        id: scroll
                        objectName: "documentScroll"
                        Accessible.role: Accessible.Document
                        Accessible.name: Kelvane.words.documentTextName
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                        background: Rectangle { color: Theme.palette.textBackground }
                        // The text scrolls by keyboard once Tab reached it.
                        activeFocusOnTab: true
                        Keys.onUpPressed: ScrollBar.vertical.decrease()
                        Keys.onDownPressed: ScrollBar.vertical.increase()
                        Keys.onPressed: (event) => {
                            const bar = ScrollBar.vertical
                            const page = bar.size
                            if (event.key === Qt.Key_PageDown || event.key === Qt.Key_Space)
                                bar.position = Math.min(1 - bar.size, bar.position + page)
                            else if (event.key === Qt.Key_PageUp)
                                bar.position = Math.max(0, bar.position - page)
                            else return
                            event.accepted = true
                        }
                        FocusRing { parent: scroll; shown: scroll.activeFocus; inside: true; cornerRadius: 0 }

                        ColumnLayout {
                            width: scroll.availableWidth
                            spacing: Theme.gap.item
                            Text {
                                objectName: "documentPath"
                                text: sheet.docs.length > 0 ? sheet.docs[sheet.shownIndex].path : ""
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.size.caption
                                color: Theme.palette.secondary
                                wrapMode: Text.WrapAnywhere
                                Layout.fillWidth: true
                                Layout.topMargin: Theme.pad.document
                                Layout.leftMargin: Theme.pad.document
                                Layout.rightMargin: Theme.pad.document
                            }
                            TextEdit {
                                objectName: "documentText"
                                text: sheet.docs.length > 0 ? sheet.docs[sheet.shownIndex].body : ""
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                font.family: "monospace"
                                font.pixelSize: Theme.size.body
                                color: Theme.palette.label
                                wrapMode: TextEdit.Wrap
                                Layout.fillWidth: true
                                Layout.leftMargin: Theme.pad.document
                                Layout.rightMargin: Theme.pad.document
                                Layout.bottomMargin: Theme.pad.document
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "documentsCaption"
                text: sheet.caption
                font.pixelSize: Theme.size.caption
                color: Theme.palette.secondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                KButton {
                    objectName: "documentsDone"
                    text: Kelvane.words.done
                    highlighted: true
                    onClicked: sheet.close()
                }
            }
        }
    }
}
