import QtQuick
import Kelvane
import QtQuick.Layouts
import "Theme.js" as Theme

// The sidebar: the three tabs, the number of installed songs, and the
// footer naming the chosen StepMania and whether it is open.
Rectangle {
    id: root
    color: Theme.palette.sidebar

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The tab list: Tab reaches it, and the arrow keys choose the tab
        // above or below the one shown.
        FocusScope {
            id: tabList
            objectName: "tabList"
            Accessible.role: Accessible.PageTabList
            Accessible.name: Kelvane.words.tabListName
            Layout.fillWidth: true
            Layout.fillHeight: true
            activeFocusOnTab: true
            Keys.onUpPressed: Kelvane.stepTab(-1)
            Keys.onDownPressed: Kelvane.stepTab(1)

            Column {
                anchors.fill: parent
                anchors.topMargin: Theme.space.under
                spacing: Theme.gap.tight

                Text {
                    text: Kelvane.words.sidebarSection
                    font.pixelSize: Theme.size.caption
                    font.weight: Font.DemiBold
                    color: Theme.palette.secondary
                    leftPadding: Theme.pad.sidebarSection.left
                    bottomPadding: Theme.pad.sidebarSection.bottom
                }

                Repeater {
                    model: Kelvane.sidebarTabs
                    delegate: Rectangle {
                        id: row
                        objectName: "tab_" + modelData.name
                        required property var modelData
                        readonly property bool current: Kelvane.tab === modelData.tab
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.title
                        Accessible.selected: current
                        x: Theme.space.sidebarRow
                        width: root.width - 2 * Theme.space.sidebarRow
                        height: 28
                        radius: Theme.radius.control
                        color: current ? Theme.palette.selection : "transparent"

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: Theme.pad.tabRow
                            anchors.rightMargin: Theme.pad.tabRow
                            spacing: Theme.gap.item
                            Symbol {
                                name: row.modelData.symbol
                                tint: "accent"
                                size: 16
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                            }
                            Text {
                                text: row.modelData.title
                                font.pixelSize: Theme.size.body
                                color: Theme.palette.label
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "songTotal"
                                visible: row.modelData.showsSongTotal && Kelvane.songTotal !== ""
                                text: Kelvane.songTotal
                                font.pixelSize: Theme.size.caption
                                color: Theme.palette.secondary
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: Kelvane.showTab(row.modelData.tab)
                        }
                        FocusRing { shown: row.current && tabList.activeFocus; cornerRadius: Theme.radius.control; inside: true }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.palette.separator
        }

        Item {
            id: footer
            objectName: "sidebarFooter"
            Layout.fillWidth: true
            implicitHeight: footerColumn.implicitHeight + 2 * Theme.space.footer

            ColumnLayout {
                id: footerColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: Theme.space.sidebarFooter
                anchors.rightMargin: Theme.space.sidebarFooter
                spacing: Theme.gap.line

                RowLayout {
                    spacing: Theme.gap.text
                    Layout.fillWidth: true
                    Rectangle {
                        objectName: "runningDot"
                        width: 7
                        height: 7
                        radius: width / 2
                        color: Kelvane.gameRunning ? Theme.palette.green : Theme.faint(0.45)
                    }
                    Text {
                        objectName: "gameName"
                        text: Kelvane.gameName
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.size.caption
                        font.weight: Font.Medium
                        color: Theme.palette.label
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                }
                Text {
                    objectName: "gameStatus"
                    text: Kelvane.sidebarStatus
                    font.pixelSize: Theme.size.caption2
                    color: Theme.palette.secondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }

            Tip {
                objectName: "footerTip"
                text: Kelvane.sidebarTooltip
            }
        }
    }
}
