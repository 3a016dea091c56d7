import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import "Theme.js" as Theme

// The help sheet: a window-modal window of its own over the main window.
Window {
    id: sheet
    property var items: []
    property bool shown: false
    signal close()

    title: view.words.helpTitle
    flags: Qt.Dialog
    modality: Qt.WindowModal
    transientParent: shellWindow
    color: Theme.palette.background
    width: 560
    height: content.implicitHeight + 48
    minimumWidth: 560
    maximumWidth: 560
    minimumHeight: height
    maximumHeight: height
    visible: shown

    // Closed by the window system: the flag is written false.
    onClosing: (event) => { event.accepted = false; sheet.close() }

    Item {
        anchors.fill: parent
        focus: true
        Keys.onReturnPressed: sheet.close()
        Keys.onEnterPressed: sheet.close()
        Keys.onEscapePressed: sheet.close()

        ColumnLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            spacing: 14

            Text {
                text: view.words.helpTitle
                font.pixelSize: Theme.size.title2
                font.weight: Font.DemiBold
                color: Theme.palette.label
            }

            Repeater {
                model: sheet.items
                delegate: RowLayout {
                    required property var modelData
                    spacing: 12
                    Layout.fillWidth: true
                    Item {
                        Layout.preferredWidth: 26
                        Layout.preferredHeight: 22
                        Layout.alignment: Qt.AlignTop
                        Symbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: modelData.symbol
                            tint: "accent"
                            size: 20
                        }
                    }
                    ColumnLayout {
                        spacing: 3
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        Text {
                            text: modelData.title
                            font.pixelSize: Theme.size.body
                            font.weight: Font.DemiBold
                            color: Theme.palette.label
                            Layout.fillWidth: true
                        }
                        Text {
                            text: modelData.text
                            font.pixelSize: Theme.size.body
                            color: Theme.palette.secondary
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                KButton {
                    objectName: "helpDone"
                    text: view.words.done
                    highlighted: true
                    onClicked: sheet.close()
                }
            }
        }
    }
}
