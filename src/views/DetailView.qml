import QtQuick
import Kelvane
import "Theme.js" as Theme

// The content area: the view of the current tab, and the two sheets.
Rectangle {
    id: root
    color: Theme.palette.background

    Loader {
        id: page
        objectName: "page"
        anchors.fill: parent
        source: Kelvane.tab === Kelvane.OnlineTab ? "OnlineView.qml"
              : Kelvane.tab === Kelvane.LibraryTab ? "LibraryView.qml" : "AddPackView.qml"
    }

    // Return and Escape of the main window (its shortcuts call these), the
    // one place they are routed: the shown view's default and cancel
    // actions, as the adapter decides them. An open licence popover has the
    // keyboard and closes on its own Escape; should the main window have the
    // keyboard while a popover or a row's context menu is open, the window's
    // Escape closes the one shown last first.
    property var shownPopover: null
    Connections {
        target: page.item
        ignoreUnknownSignals: true
        function onPopoverOpened(popover) { root.shownPopover = popover }
    }
    function defaultAction() {
        // An open context menu takes Return for its highlighted item.
        const menu = shownPopover && shownPopover.opened && shownPopover.currentIndex !== undefined ? shownPopover : null
        if (!menu) return Kelvane.defaultAction()
        const item = menu.itemAt(menu.currentIndex)
        if (item && item.enabled) item.triggered()
    }
    function cancelAction() {
        if (shownPopover && shownPopover.opened) shownPopover.dismiss()
        else Kelvane.cancelAction()
    }

    HelpSheet {
        objectName: "helpSheet"
        items: Kelvane.helpItems
        onClose: Kelvane.showHelp = false
        shown: Kelvane.showHelp
    }

    Loader {
        objectName: "documentsLoader"
        active: Kelvane.showDocuments
        sourceComponent: DocumentsSheet {
            objectName: "documentsSheet"
            onClose: Kelvane.showDocuments = false
            // Read once: the sheet shows the plan current when it opens.
            Component.onCompleted: {
                docs = Kelvane.documents()
                caption = Kelvane.documentsCaption
            }
        }
        // The loader makes a loaded window transient for its own window
        // (the content view's, which is not on the screen): the sheet is
        // handed back to the main window before it is shown.
        onLoaded: {
            item.transientParent = Qt.binding(() => Kelvane.window)
            item.present()
        }
    }
}
