import QtQuick
import Kelvane
import QtQuick.Window
import "Theme.js" as Theme

// A sheet: a window-modal window of its own, transient for the main window
// and opened centred on it. Closing it by the window system is a `close`.
Window {
    id: sheet
    // The sheet's fixed size; the window system may not resize it.
    property size frame: Qt.size(400, 300)
    signal close()

    flags: Qt.Dialog
    modality: Qt.WindowModal
    transientParent: Kelvane.window
    color: Theme.palette.background
    visible: false

    // The limits are opened before the size changes and closed after it, so
    // the window manager never holds the sheet to the size it had before.
    function applyFrame() {
        minimumWidth = 0
        minimumHeight = 0
        maximumWidth = 16777215
        maximumHeight = 16777215
        width = frame.width
        height = frame.height
        minimumWidth = maximumWidth = frame.width
        minimumHeight = maximumHeight = frame.height
        if (visible) centre()
    }
    onFrameChanged: applyFrame()
    Component.onCompleted: applyFrame()

    // Over the middle of the main window.
    function centre() {
        const over = transientParent
        if (!over) return
        x = over.x + Math.round((over.width - width) / 2)
        y = over.y + Math.round((over.height - height) / 2)
    }

    function present() {
        centre()
        show()
        requestActivate()
    }

    onClosing: (event) => { event.accepted = false; sheet.close() }

    // The sheet's content; Return and Escape go by the adapter's rule.
    default property alias content: body.data
    function pressKey(key) {
        if (Kelvane.pressKey(Kelvane.SheetKeys, key) === Kelvane.DismissRoute) sheet.close()
    }
    Item {
        id: body
        anchors.fill: parent
        focus: true
        Keys.onReturnPressed: sheet.pressKey(Kelvane.ReturnKey)
        Keys.onEnterPressed: sheet.pressKey(Kelvane.ReturnKey)
        Keys.onEscapePressed: sheet.pressKey(Kelvane.EscapeKey)
    }
}
