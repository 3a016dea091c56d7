import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "Theme.js" as Theme

// The plan of a checked pack: its groups to tick, the songs left out, the
// files skipped, its documents, and the bar with the target folder and the
// Cancel and Install buttons (or the install's progress and Stop).
Item {
    id: root

    function defaultAction() {
        if (view.planRefused) appModel.chooseFile()
        else if (view.installEnabled) appModel.install()
    }
    function cancelAction() {
        if (!view.planRefused) appModel.clearPack()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space.inset
            Layout.rightMargin: Theme.space.inset
            Layout.topMargin: Theme.space.top
            Layout.bottomMargin: 14
            spacing: 14

            Image {
                source: Theme.packIcon(view.planExtension)
                sourceSize: Qt.size(120, 120)
                Layout.preferredWidth: 60
                Layout.preferredHeight: 60
                fillMode: Image.PreserveAspectFit
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Text {
                    objectName: "planName"
                    text: view.planName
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
                    text: view.planSummary
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.size.body
                    color: Theme.palette.secondary
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
            }
            AbstractButton {
                objectName: "revealArchive"
                implicitWidth: 24
                implicitHeight: 24
                contentItem: Item {}
                Symbol { anchors.centerIn: parent; name: "magnifyingglass"; tint: "secondary"; size: 18 }
                onClicked: view.revealArchive()
                Tip { text: view.words.revealPackTip }
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.palette.separator }

        MessageView {
            objectName: "refusalMessage"
            visible: view.planRefused
            Layout.fillWidth: true
            Layout.fillHeight: true
            symbol: view.refusalMessage.symbol || ""
            color: view.refusalMessage.color || "secondary"
            title: view.refusalMessage.title || ""
            text: view.refusalMessage.text || ""
            Row {
                spacing: 12
                KButton {
                    objectName: "refusalDone"
                    text: view.words.done
                    onClicked: appModel.clearPack()
                }
                KButton {
                    objectName: "chooseAnother"
                    text: view.words.chooseAnother
                    highlighted: true
                    onClicked: appModel.chooseFile()
                }
            }
        }

        ScrollView {
            id: scroll
            objectName: "planList"
            visible: !view.planRefused
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 6

                Section { title: view.words.songGroups }
                Repeater {
                    objectName: "groupRows"
                    model: view.groups
                    delegate: CheckBox {
                        id: tick
                        readonly property string groupName: model.name
                        readonly property string caption: model.caption
                        readonly property string captionColor: model.captionColor
                        objectName: "group_" + groupName
                        text: groupName
                        checked: model.ticked
                        enabled: model.enabled
                        onToggled: {
                            appModel.setGroupSelected(groupName, checked)
                            checked = Qt.binding(() => model.ticked)
                        }
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.space.inset
                        Layout.rightMargin: Theme.space.inset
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
                            Text {
                                anchors.centerIn: parent
                                visible: tick.checked
                                text: view.words.tick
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
                                    Text {
                                        text: tick.groupName
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.size.body
                                        color: Theme.palette.label
                                        opacity: tick.enabled ? 1 : 0.55
                                        elide: Text.ElideRight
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
                }

                Section { title: view.words.notInstalled; visible: view.badSongs.length > 0 }
                Repeater {
                    model: view.badSongs
                    delegate: RowLayout {
                        required property var modelData
                        spacing: 8
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.space.inset
                        Layout.rightMargin: Theme.space.inset
                        Symbol {
                            name: "exclamationmark.triangle.fill"
                            tint: "orange"
                            size: Theme.size.caption + 1
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 2
                        }
                        ColumnLayout {
                            spacing: 1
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

                Section { title: view.words.skippedFiles; visible: view.skippedLabel !== "" }
                ColumnLayout {
                    visible: view.skippedLabel !== ""
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.space.inset
                    Layout.rightMargin: Theme.space.inset
                    AbstractButton {
                        id: disclosure
                        objectName: "skippedDisclosure"
                        checkable: true
                        checked: false
                        implicitWidth: disclosureRow.implicitWidth
                        implicitHeight: disclosureRow.implicitHeight
                        contentItem: Item {}
                        Row {
                            id: disclosureRow
                            spacing: 6
                            Text {
                                text: disclosure.checked ? view.words.disclosureOpen : view.words.disclosureClosed
                                font.pixelSize: Theme.size.body
                                color: Theme.palette.secondary
                            }
                            Text {
                                text: view.skippedLabel
                                font.pixelSize: Theme.size.body
                                color: Theme.palette.label
                            }
                        }
                    }
                    Repeater {
                        model: disclosure.checked ? view.skippedLines : []
                        delegate: Text {
                            required property string modelData
                            text: modelData
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.size.caption
                            color: Theme.palette.secondary
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            leftPadding: 16
                            Layout.fillWidth: true
                        }
                    }
                    Text {
                        visible: disclosure.checked && view.skippedMore !== ""
                        text: view.skippedMore
                        font.pixelSize: Theme.size.caption
                        color: Theme.palette.secondary
                        leftPadding: 16
                    }
                }

                Section { title: view.words.documentsTitle; visible: view.documentsLabel !== "" }
                ColumnLayout {
                    visible: view.documentsLabel !== ""
                    spacing: 4
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.space.inset
                    Layout.rightMargin: Theme.space.inset
                    Layout.bottomMargin: 12
                    LinkButton {
                        objectName: "documentsLink"
                        text: view.documentsLabel
                        symbol: "doc.text"
                        onClicked: appModel.showDocuments = true
                    }
                    Text {
                        text: view.documentsFooter
                        font.pixelSize: Theme.size.caption
                        color: Theme.palette.secondary
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }

        Rectangle {
            visible: !view.planRefused
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.palette.separator
        }

        // The bottom bar.
        RowLayout {
            objectName: "bottomBar"
            visible: !view.planRefused
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space.bar
            Layout.rightMargin: Theme.space.bar
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 10

            ProgressBar {
                objectName: "installProgress"
                visible: appModel.installing
                from: 0
                to: 1
                value: appModel.progress
                Layout.preferredWidth: 200
            }
            Text {
                objectName: "installProgressText"
                visible: appModel.installing
                text: appModel.progressText
                font.pixelSize: Theme.size.callout
                color: Theme.palette.secondary
            }
            Symbol {
                visible: !appModel.installing
                name: "folder"
                tint: "secondary"
                size: 16
            }
            Text {
                objectName: "folderLine"
                visible: !appModel.installing
                text: view.folderLine
                textFormat: Text.PlainText
                font.pixelSize: Theme.size.callout
                color: Theme.palette.secondary
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.fillWidth: true
                Tip { text: view.words.folderTip }
            }
            Item { visible: appModel.installing; Layout.fillWidth: true }
            KButton {
                objectName: "stopInstall"
                visible: appModel.installing
                text: view.words.stop
                onClicked: appModel.stop()
            }
            KButton {
                objectName: "cancelPlan"
                visible: !appModel.installing
                text: view.words.cancel
                onClicked: appModel.clearPack()
            }
            KButton {
                objectName: "installButton"
                visible: !appModel.installing
                text: view.installLabel
                highlighted: true
                enabled: view.installEnabled
                onClicked: appModel.install()
            }
        }
    }
}
