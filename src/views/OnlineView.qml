import QtQuick
import Kelvane
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "Theme.js" as Theme

// The Get Songs Online tab: the verified list of free packs with its
// banners and footer, the waiting state, or the error state.
Item {
    id: root
    objectName: "onlineView"

    // Asked each time the tab comes on screen.
    Component.onCompleted: Kelvane.loadCatalog(false)

    // A pack row's licence popover opened.
    signal popoverOpened(var popover)

    Loader {
        anchors.fill: parent
        sourceComponent: Kelvane.onlineState === Kelvane.CatalogueShown ? catalogueState
                       : Kelvane.onlineState === Kelvane.CatalogueWaiting ? waitingState : errorState
    }

    Component {
        id: waitingState
        Item {
            objectName: "loadingList"
            ColumnLayout {
                anchors.centerIn: parent
                spacing: Theme.gap.group
                Spinner { objectName: "loadingSpinner"; size: 32; Layout.alignment: Qt.AlignHCenter }
                Text {
                    text: Kelvane.words.loadingList
                    color: Theme.palette.secondary
                    font.pixelSize: Theme.size.body
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
    }

    Component {
        id: errorState
        MessageView {
            objectName: "catalogErrorMessage"
            symbol: Kelvane.catalogError.symbol
            color: Kelvane.catalogError.color
            title: Kelvane.catalogError.title
            text: Kelvane.catalogError.text
            Row {
                spacing: Theme.gap.group
                KButton {
                    objectName: "getNewVersion"
                    visible: Kelvane.offersNewVersion
                    text: Kelvane.words.getNewVersion
                    highlighted: true
                    onClicked: Kelvane.openUpdatePage()
                }
                KButton {
                    objectName: "tryAgain"
                    text: Kelvane.words.tryAgain
                    highlighted: !Kelvane.offersNewVersion
                    onClicked: Kelvane.loadCatalog(true)
                }
                KButton {
                    objectName: "addFromMac"
                    visible: Kelvane.offersAddFromMac
                    text: Kelvane.words.addFromMac
                    onClicked: Kelvane.showTab(Kelvane.AddTab)
                }
            }
        }
    }

    Component {
        id: catalogueState
        ColumnLayout {
            objectName: "catalogueList"
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.space.inset
                Layout.rightMargin: Theme.space.inset
                Layout.topMargin: Theme.space.top
                Layout.bottomMargin: Theme.space.under
                spacing: Theme.gap.small

                Text {
                    text: Kelvane.words.freeSongPacks
                    font.pixelSize: Theme.size.title2
                    font.weight: Font.DemiBold
                    color: Theme.palette.label
                }
                Text {
                    text: Kelvane.onlineIntro
                    font.pixelSize: Theme.size.body
                    color: Theme.palette.secondary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Item {
                    objectName: "cachedBanner"
                    visible: Kelvane.cachedBanner.text !== undefined
                    implicitWidth: cachedRow.implicitWidth
                    implicitHeight: cachedRow.implicitHeight
                    Layout.fillWidth: true
                    RowLayout {
                        id: cachedRow
                        anchors.fill: parent
                        spacing: Theme.gap.small
                        Symbol { name: Kelvane.cachedBanner.symbol || ""; tint: "orange"; size: 13 }
                        Text {
                            objectName: "cachedBannerText"
                            text: Kelvane.cachedBanner.text || ""
                            font.pixelSize: Theme.size.caption
                            color: Theme.palette.orange
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                        }
                    }
                    Tip { objectName: "cachedBannerTip"; text: Kelvane.cachedBanner.tooltip || "" }
                }
                RowLayout {
                    objectName: "refreshBanner"
                    visible: Kelvane.catalogLoading
                    spacing: Theme.gap.text
                    Spinner { objectName: "refreshSpinner"; running: Kelvane.catalogLoading; size: 16 }
                    Text {
                        text: Kelvane.words.refreshingList
                        font.pixelSize: Theme.size.caption
                        color: Theme.palette.secondary
                    }
                }
                RowLayout {
                    objectName: "updateBanner"
                    visible: Kelvane.updateBanner !== ""
                    spacing: Theme.gap.text
                    Symbol { name: "arrow.down.circle"; tint: "secondary"; size: 13 }
                    Text {
                        text: Kelvane.updateBanner
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.size.caption
                        color: Theme.palette.secondary
                    }
                    LinkButton {
                        objectName: "downloadUpdate"
                        text: Kelvane.words.download
                        pixelSize: Theme.size.caption
                        onClicked: Kelvane.openLatestVersion()
                    }
                }
            }

            ListView {
                id: list
                objectName: "packList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: Kelvane.packs
                spacing: 0
                ScrollBar.vertical: ScrollBar {}
                delegate: PackRow {
                    width: ListView.view.width
                    onPopoverOpened: (popover) => root.popoverOpened(popover)
                }
            }

            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.palette.separator }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.space.bar
                Layout.rightMargin: Theme.space.bar
                Layout.topMargin: Theme.space.footer
                Layout.bottomMargin: Theme.space.footer
                Text {
                    objectName: "onlineFooter"
                    text: Kelvane.onlineFooter
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.size.callout
                    color: Theme.palette.secondary
                }
                Item { Layout.fillWidth: true }
            }
        }
    }
}
