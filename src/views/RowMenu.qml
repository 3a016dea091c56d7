import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Kelvane

// The context menu of a list row. A right click opens it at the pointer;
// the keyboard (the Menu key, Shift+F10) opens it under the row's name.
// When it closes, the keyboard goes back where it was. A press anywhere
// else in the window closes it too.
Menu {
    id: menu
    // What had the keyboard when the menu opened.
    property Item keyboardBefore: null
    onAboutToShow: keyboardBefore = parent ? parent.Window.activeFocusItem : null
    Connections {
        target: Kelvane
        function onMenusDismissed() { menu.close() }
    }
    onClosed: {
        if (keyboardBefore) keyboardBefore.forceActiveFocus(Qt.PopupFocusReason)
        keyboardBefore = null
    }

    // Opens the menu on `row`, at the left of `label` and just under it.
    function popupUnder(row, label) {
        const at = label.mapToItem(row, 0, label.height)
        popup(row, at.x, at.y)
    }
}
