import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "Theme.js" as Theme

// The Get Songs Online tab: the verified list of free packs with its
// banners and footer, the waiting state, or the error state.
Item {
    id: root
    objectName: "onlineView"

    // Asked each time the tab comes on screen.
    Component.onCompleted: appModel.loadCatalog(false)

    function defaultAction() {
        if (view.onlineState !== "error") return
        if (view.offersNewVersion) view.openUpdatePage()
        else appModel.loadCatalog(true)
    }

    // The window's Escape reaches the views before an open popover sees
    // it: the licence popover shown last closes.
    property var shownPopover: null
    function cancelAction() {
        if (shownPopover && shownPopover.opened) shownPopover.close()
    }

    Loader {
        anchors.fill: parent
        sourceComponent: view.onlineState === "catalogue" ? catalogueState
                       : view.onlineState === "waiting" ? waitingState : errorState
    }

    Component {
        id: waitingState
        Item {
            objectName: "loadingList"
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                Spinner { objectName: "loadingSpinner"; size: 32; Layout.alignment: Qt.AlignHCenter }
                Text {
                    text: view.words.loadingList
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
            symbol: view.catalogError.symbol
            color: view.catalogError.color
            title: view.catalogError.title
            text: view.catalogError.text
            Row {
                spacing: 12
                KButton {
                    objectName: "getNewVersion"
                    visible: view.offersNewVersion
                    text: view.words.getNewVersion
                    highlighted: true
                    onClicked: view.openUpdatePage()
                }
                KButton {
                    objectName: "tryAgain"
                    text: view.words.tryAgain
                    highlighted: !view.offersNewVersion
                    onClicked: appModel.loadCatalog(true)
                }
                KButton {
                    objectName: "addFromMac"
                    visible: view.offersAddFromMac
                    text: view.words.addFromMac
                    onClicked: appModel.showTab("add")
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
                Layout.bottomMargin: 10
                spacing: 4

                Text {
                    text: view.words.freeSongPacks
                    font.pixelSize: Theme.size.title2
                    font.weight: Font.DemiBold
                    color: Theme.palette.label
                }
                Text {
                    text: view.onlineIntro
                    font.pixelSize: Theme.size.body
                    color: Theme.palette.secondary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Item {
                    objectName: "cachedBanner"
                    visible: view.cachedBanner.text !== undefined
                    implicitWidth: cachedRow.implicitWidth
                    implicitHeight: cachedRow.implicitHeight
                    Layout.fillWidth: true
                    RowLayout {
                        id: cachedRow
                        anchors.fill: parent
                        spacing: 4
                        Symbol { name: view.cachedBanner.symbol || ""; tint: "orange"; size: 13 }
                        Text {
                            objectName: "cachedBannerText"
                            text: view.cachedBanner.text || ""
                            font.pixelSize: Theme.size.caption
                            color: Theme.palette.orange
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                        }
                    }
                    Tip { objectName: "cachedBannerTip"; text: view.cachedBanner.tooltip || "" }
                }
                RowLayout {
                    objectName: "refreshBanner"
                    visible: appModel.catalogLoading
                    spacing: 6
                    Spinner { objectName: "refreshSpinner"; running: appModel.catalogLoading; size: 16 }
                    Text {
                        text: view.words.refreshingList
                        font.pixelSize: Theme.size.caption
                        color: Theme.palette.secondary
                    }
                }
                RowLayout {
                    objectName: "updateBanner"
                    visible: view.updateBanner !== ""
                    spacing: 6
                    Symbol { name: "arrow.down.circle"; tint: "secondary"; size: 13 }
                    Text {
                        text: view.updateBanner
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.size.caption
                        color: Theme.palette.secondary
                    }
                    LinkButton {
                        objectName: "downloadUpdate"
                        text: view.words.download
                        pixelSize: Theme.size.caption
                        onClicked: view.openLatestVersion()
                    }
                }
            }

            ListView {
                id: list
                objectName: "packList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: view.packs
                spacing: 0
                ScrollBar.vertical: ScrollBar {}
                delegate: PackRow {
                    width: ListView.view.width
                    onPopoverOpened: (popover) => root.shownPopover = popover
                }
            }

            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.palette.separator }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.space.bar
                Layout.rightMargin: Theme.space.bar
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                Text {
                    objectName: "onlineFooter"
                    text: view.onlineFooter
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.size.callout
                    color: Theme.palette.secondary
                }
                Item { Layout.fillWidth: true }
            }
        }
    }
}
