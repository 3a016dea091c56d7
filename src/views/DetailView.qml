import QtQuick
import "Theme.js" as Theme

// The content area: the view of the current tab, and the two sheets.
Rectangle {
    id: root
    color: Theme.palette.background

    Loader {
        id: page
        objectName: "page"
        anchors.fill: parent
        source: appModel.tab === "online" ? "OnlineView.qml"
              : appModel.tab === "library" ? "LibraryView.qml" : "AddPackView.qml"
    }

    // Return and Escape of the window, handed to the shown view.
    function defaultAction() {
        if (page.item && page.item.defaultAction) page.item.defaultAction()
    }
    function cancelAction() {
        if (page.item && page.item.cancelAction) page.item.cancelAction()
    }

    HelpSheet {
        objectName: "helpSheet"
        items: view.helpItems
        onClose: appModel.showHelp = false
        shown: appModel.showHelp
    }

    Loader {
        objectName: "documentsLoader"
        active: appModel.showDocuments
        sourceComponent: DocumentsSheet {
            objectName: "documentsSheet"
            onClose: appModel.showDocuments = false
            // Read once: the sheet shows the plan current when it opens.
            Component.onCompleted: {
                docs = view.documents
                caption = view.documentsCaption
            }
        }
        // The loader makes a loaded window transient for its own window
        // (the content view's, which is not on the screen): the sheet is
        // handed back to the main window before it is shown.
        onLoaded: {
            item.transientParent = Qt.binding(() => shellWindow)
            item.present()
        }
    }
}
