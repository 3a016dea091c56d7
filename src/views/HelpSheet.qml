import QtQuick
import Kelvane
import QtQuick.Layouts
import "Theme.js" as Theme

// The help sheet: six rows of symbol, title and text; its height follows
// the content.
Sheet {
    id: sheet
    property var items: []
    property bool shown: false

    title: Kelvane.words.helpTitle
    frame: Qt.size(560, Math.ceil(content.implicitHeight) + 48)

    // The width of a row's text: the sheet less its padding, the symbol
    // column and the gap. Given before the first layout, so the wrapped
    // height, and with it the sheet's, is right when the sheet opens.
    readonly property int textWidth: 560 - 2 * 24 - 26 - 12

    onShownChanged: shown ? present() : hide()

    Item {
        anchors.fill: parent

        ColumnLayout {
            id: content
            objectName: "helpContent"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            spacing: 14

            Text {
                objectName: "helpTitle"
                text: Kelvane.words.helpTitle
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
                            width: sheet.textWidth
                            Layout.preferredWidth: sheet.textWidth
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
                    text: Kelvane.words.done
                    highlighted: true
                    onClicked: sheet.close()
                }
            }
        }
    }
}
