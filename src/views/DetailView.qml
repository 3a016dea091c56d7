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

    // Return and Escape of the main window (its shortcuts pass them here):
    // where they land is the view, a row's context menu open over it, or
    // the view under an open licence popover; what they do there is the
    // adapter's rule. The popover and the sheets pass their own keys on
    // the same way.
    property var shownPopover: null
    Connections {
        target: page.item
        ignoreUnknownSignals: true
        function onPopoverOpened(popover) { root.shownPopover = popover }
    }
    function pressKey(key) {
        const open = shownPopover && shownPopover.opened ? shownPopover : null
        const menu = open && open.currentIndex !== undefined
        const place = !open ? Kelvane.ViewKeys : menu ? Kelvane.MenuKeys : Kelvane.UnderPopoverKeys
        const route = Kelvane.pressKey(place, key)
        if (route === Kelvane.DismissRoute) {
            open.dismiss()
        } else if (route === Kelvane.ChooseRoute) {
            const item = open.itemAt(open.currentIndex)
            if (item && item.enabled) item.triggered()
        }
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
