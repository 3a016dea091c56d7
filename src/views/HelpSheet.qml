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
    frame: Qt.size(Theme.help.width, Math.ceil(content.implicitHeight) + content.anchors.topMargin
                                     + content.anchors.bottomMargin)

    // The width of a row's text: the sheet less the content's margins, the
    // symbol column and the gap. Given before the first layout, so the
    // wrapped height, and with it the sheet's, is right when the sheet opens.
    readonly property int textWidth: frame.width - content.anchors.leftMargin - content.anchors.rightMargin
                                     - Theme.help.symbolColumn - Theme.help.gap

    onShownChanged: shown ? present() : hide()

    Item {
        anchors.fill: parent

        ColumnLayout {
            id: content
            objectName: "helpContent"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: Theme.space.helpSheet
            spacing: Theme.gap.part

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
                    spacing: Theme.help.gap
                    Layout.fillWidth: true
                    Item {
                        Layout.preferredWidth: Theme.help.symbolColumn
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
                        spacing: Theme.gap.line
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
