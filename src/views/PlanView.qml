import QtQuick
import Kelvane
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import "Theme.js" as Theme

// The plan of a checked pack: its groups to tick, the songs left out, the
// files skipped, its documents, and the bar with the target folder and the
// Cancel and Install buttons (or the install's progress and Stop).
Item {
    id: root

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space.inset
            Layout.rightMargin: Theme.space.inset
            Layout.topMargin: Theme.space.top
            Layout.bottomMargin: Theme.gap.part
            spacing: Theme.gap.part

            Image {
                objectName: "planIcon"
                source: Theme.packIcon(Kelvane.planExtension)
                sourceSize: Qt.size(120, 120)
                Layout.preferredWidth: 60
                Layout.preferredHeight: 60
                fillMode: Image.PreserveAspectFit
            }
            ColumnLayout {
                spacing: Theme.gap.line
                Layout.fillWidth: true
                Text {
                    objectName: "planName"
                    text: Kelvane.planName
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.size.title3
                    font.weight: Font.DemiBold
                    color: Theme.palette.label
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "planSummary"
                    text: Kelvane.planSummary
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.size.body
                    color: Theme.palette.secondary
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
            }
            AbstractButton {
                objectName: "revealArchive"
                Accessible.name: Kelvane.words.revealPackName
                Accessible.description: Kelvane.words.revealPackTip
                implicitWidth: 24
                implicitHeight: 24
                contentItem: Item {}
                Symbol { anchors.centerIn: parent; name: "magnifyingglass"; tint: "secondary"; size: 18 }
                FocusRing { shown: parent.visualFocus; cornerRadius: Theme.radius.tool }
                onClicked: Kelvane.revealArchive()
                Tip { text: Kelvane.words.revealPackTip }
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.palette.separator }

        MessageView {
            objectName: "refusalMessage"
            visible: Kelvane.planRefused
            Layout.fillWidth: true
            Layout.fillHeight: true
            symbol: Kelvane.refusalMessage.symbol || ""
            color: Kelvane.refusalMessage.color || "secondary"
            title: Kelvane.refusalMessage.title || ""
            text: Kelvane.refusalMessage.text || ""
            Row {
                spacing: Theme.gap.group
                KButton {
                    objectName: "refusalDone"
                    text: Kelvane.words.done
                    onClicked: Kelvane.clearPack()
                }
                KButton {
                    objectName: "chooseAnother"
                    text: Kelvane.words.chooseAnother
                    highlighted: true
                    onClicked: Kelvane.chooseFile()
                }
            }
        }

        ScrollView {
            id: scroll
            objectName: "planList"
            visible: !Kelvane.planRefused
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth

            // The control the keyboard reached is scrolled into sight.
            readonly property Item focused: Window.activeFocusItem
            onFocusedChanged: {
                const flick = contentItem
                if (!focused || !flick || !flick.contentItem || !content.contains(content.mapFromItem(focused, 0, 0)))
                    return
                const top = focused.mapToItem(flick.contentItem, 0, 0).y - 6
                const bottom = top + focused.height + 12
                if (top < flick.contentY) flick.contentY = Math.max(0, top)
                else if (bottom > flick.contentY + flick.height)
                    flick.contentY = Math.min(flick.contentHeight - flick.height, bottom - flick.height)
            }

            ColumnLayout {
                id: content
                width: scroll.availableWidth
                spacing: Theme.gap.text

                Section { title: Kelvane.words.songGroups }
                Repeater {
                    objectName: "groupRows"
                    model: Kelvane.groups
                    delegate: GroupRow {
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.space.inset
                        Layout.rightMargin: Theme.space.inset
                    }
                }

                Section { title: Kelvane.words.notInstalled; visible: Kelvane.badSongs.length > 0 }
                Repeater {
                    model: Kelvane.badSongs
                    delegate: RowLayout {
                        required property var modelData
                        spacing: Theme.gap.item
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.space.inset
                        Layout.rightMargin: Theme.space.inset
                        Symbol {
                            name: "exclamationmark.triangle.fill"
                            tint: "orange"
                            size: Theme.size.caption + 1
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: Theme.gap.tight
                        }
                        ColumnLayout {
                            spacing: Theme.gap.hairline
                            Layout.fillWidth: true
                            Text {
                                text: modelData.song
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.size.body
                                color: Theme.palette.label
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                            }
                            Text {
                                text: modelData.line
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.size.caption
                                color: Theme.palette.secondary
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }

                Section { title: Kelvane.words.skippedFiles; visible: Kelvane.skippedLabel !== "" }
                ColumnLayout {
                    visible: Kelvane.skippedLabel !== ""
                    spacing: Theme.gap.tight
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.space.inset
                    Layout.rightMargin: Theme.space.inset
                    AbstractButton {
                        id: disclosure
                        objectName: "skippedDisclosure"
                        Accessible.name: Kelvane.skippedLabel
                        checkable: true
                        checked: false
                        implicitWidth: disclosureRow.implicitWidth
                        implicitHeight: disclosureRow.implicitHeight
                        contentItem: Item {}
                        Row {
                            id: disclosureRow
                            spacing: Theme.gap.text
                            Text {
                                text: disclosure.checked ? Kelvane.words.disclosureOpen : Kelvane.words.disclosureClosed
                                font.pixelSize: Theme.size.body
                                color: Theme.palette.secondary
                            }
                            Text {
                                text: Kelvane.skippedLabel
                                font.pixelSize: Theme.size.body
                                color: Theme.palette.label
                            }
                        }
                        FocusRing { shown: disclosure.visualFocus; cornerRadius: Theme.radius.link }
                    }
                    Repeater {
                        model: disclosure.checked ? Kelvane.skippedLines : []
                        delegate: Text {
                            required property string modelData
                            text: modelData
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.size.caption
                            color: Theme.palette.secondary
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            leftPadding: Theme.pad.nested
                            Layout.fillWidth: true
                        }
                    }
                    Text {
                        visible: disclosure.checked && Kelvane.skippedMore !== ""
                        text: Kelvane.skippedMore
                        font.pixelSize: Theme.size.caption
                        color: Theme.palette.secondary
                        leftPadding: Theme.pad.nested
                    }
                }

                Section { title: Kelvane.words.documentsTitle; visible: Kelvane.documentsLabel !== "" }
                ColumnLayout {
                    visible: Kelvane.documentsLabel !== ""
                    spacing: Theme.gap.small
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.space.inset
                    Layout.rightMargin: Theme.space.inset
                    Layout.bottomMargin: Theme.gap.group
                    LinkButton {
                        objectName: "documentsLink"
                        text: Kelvane.documentsLabel
                        symbol: "doc.text"
                        onClicked: Kelvane.showDocuments = true
                    }
                    Text {
                        text: Kelvane.documentsFooter
                        font.pixelSize: Theme.size.caption
                        color: Theme.palette.secondary
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }

        Rectangle {
            visible: !Kelvane.planRefused
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.palette.separator
        }

        // The bottom bar.
        RowLayout {
            objectName: "bottomBar"
            visible: !Kelvane.planRefused
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space.bar
            Layout.rightMargin: Theme.space.bar
            Layout.topMargin: Theme.space.bottomBar
            Layout.bottomMargin: Theme.space.bottomBar
            spacing: Theme.gap.wide

            ProgressBar {
                objectName: "installProgress"
                visible: Kelvane.installing
                from: 0
                to: 1
                value: Kelvane.progress
                Layout.preferredWidth: 200
            }
            Text {
                objectName: "installProgressText"
                visible: Kelvane.installing
                text: Kelvane.progressText
                font.pixelSize: Theme.size.callout
                color: Theme.palette.secondary
            }
            Symbol {
                visible: !Kelvane.installing
                name: "folder"
                tint: "secondary"
                size: 16
            }
            Text {
                objectName: "folderLine"
                visible: !Kelvane.installing
                text: Kelvane.folderLine
                textFormat: Text.PlainText
                font.pixelSize: Theme.size.callout
                color: Theme.palette.secondary
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.fillWidth: true
                Tip { text: Kelvane.words.folderTip }
            }
            Item { visible: Kelvane.installing; Layout.fillWidth: true }
            KButton {
                objectName: "stopInstall"
                visible: Kelvane.installing
                text: Kelvane.words.stop
                onClicked: Kelvane.stop()
            }
            KButton {
                objectName: "cancelPlan"
                visible: !Kelvane.installing
                text: Kelvane.words.cancel
                onClicked: Kelvane.clearPack()
            }
            KButton {
                objectName: "installButton"
                visible: !Kelvane.installing
                text: Kelvane.installLabel
                highlighted: true
                enabled: Kelvane.installEnabled
                onClicked: Kelvane.install()
            }
        }
    }
}
