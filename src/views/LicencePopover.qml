import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Kelvane
import "Theme.js" as Theme

// A pack's name, licence and source link in a popup window of its own, so
// that it may reach past the main window. It takes the height its content
// needs and opens below its button, or above it where below has no room:
// first within the list it belongs to, then within the screen. Where the
// screen is too small for it, its content scrolls inside it. While it is
// open it has the keyboard (Tab reaches the link, Space and Return open
// it, Escape closes the popover); it closes when it loses the keyboard
// (a click elsewhere) and when the list it belongs to scrolls.
Window {
    id: popover
    objectName: "licencePopover"
    property string name
    property string licence
    property string sourceTitle
    readonly property bool opened: visible
    // The link was chosen; the popover closes.
    signal openSource()
    // The popover has closed.
    signal dismissed()

    readonly property int padding: Theme.pad.popover
    // Between the button and the popover.
    readonly property int gap: Theme.gap.small

    flags: Qt.Tool | Qt.FramelessWindowHint
    transientParent: Kelvane.window
    color: Theme.palette.background
    width: 440
    height: 100
    visible: false

    // Shows the popover beside `anchor`, preferably within `frame` (both
    // items of the same view), and gives it the keyboard.
    function present(anchor, frame) {
        content.forceLayout()
        const at = anchor.mapToGlobal(0, 0)
        const within = frame.mapToGlobal(0, 0)
        const area = Kelvane.screenArea(at)
        const needed = Math.ceil(content.implicitHeight) + 2 * padding + 2
        const button = Qt.rect(at.x, at.y, anchor.width, anchor.height)
        const list = Qt.rect(within.x, within.y, frame.width, frame.height)

        const room = (top, bottom) => ({ below: bottom - (button.y + button.height + gap),
                                         above: button.y - gap - top })
        const inList = room(list.y, list.y + list.height)
        const onScreen = room(area.y, area.y + area.height)
        let below
        if (needed <= inList.below) below = true
        else if (needed <= inList.above) below = false
        else if (needed <= onScreen.below) below = true
        else if (needed <= onScreen.above) below = false
        else below = onScreen.below >= onScreen.above
        const tall = Math.min(needed, Math.floor(below ? onScreen.below : onScreen.above))

        // Centred on the button, then moved into the list where it fits
        // there, and into the screen.
        let left = Math.round(button.x + button.width / 2 - width / 2)
        if (width <= list.width) left = Math.max(list.x, Math.min(left, list.x + list.width - width))
        left = Math.max(area.x, Math.min(left, area.x + area.width - width))

        flick.contentY = 0
        x = left
        y = below ? Math.round(button.y + button.height + gap) : Math.round(button.y - gap - tall)
        height = tall
        keys.hadKeyboard = false
        show()
        raise()
        requestActivate()
        keys.forceActiveFocus()
    }

    function dismiss() {
        if (!visible) return
        hide()
        dismissed()
    }


    // Keeps a focused item in sight inside the scrolling content.
    function reveal(item) {
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        if (top < flick.contentY) flick.contentY = Math.max(0, top - padding)
        else if (top + item.height > flick.contentY + flick.height)
            flick.contentY = Math.min(flick.contentHeight - flick.height, top + item.height + padding - flick.height)
    }

    // Sized by the window's own width and height (not by anchors), so the
    // content is laid out at its width before the window is first shown.
    // The keyboard's scope: it loses the focus when the window does (the
    // window's own `active` stays true while its main window has the
    // keyboard, since it is a transient of it).
    FocusScope {
        id: keys
        width: popover.width
        height: popover.height
        focus: true
        property bool hadKeyboard: false
        onActiveFocusChanged: {
            if (activeFocus) hadKeyboard = true
            else if (hadKeyboard) popover.dismiss()
        }
        // Return and Escape go by the adapter's rule.
        function pressKey(key) {
            const route = Kelvane.pressKey(link.activeFocus ? Kelvane.PopoverLinkKeys : Kelvane.PopoverKeys, key)
            if (route === Kelvane.ChooseRoute) link.clicked()
            else if (route === Kelvane.DismissRoute) popover.dismiss()
        }
        Keys.onEscapePressed: pressKey(Kelvane.EscapeKey)
        Keys.onReturnPressed: pressKey(Kelvane.ReturnKey)
        Keys.onEnterPressed: pressKey(Kelvane.ReturnKey)

        Flickable {
            id: flick
            objectName: "licenceScroll"
            x: 1
            y: 1
            width: popover.width - 2
            height: popover.height - 2
            contentWidth: width
            contentHeight: content.implicitHeight + 2 * popover.padding
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            ScrollBar.vertical: ScrollBar {
                objectName: "licenceScrollBar"
                policy: flick.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Column {
                id: content
                x: popover.padding
                y: popover.padding
                width: flick.width - 2 * popover.padding
                spacing: Theme.gap.wide

                Text {
                    width: parent.width
                    text: popover.name
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.size.headline
                    font.weight: Font.DemiBold
                    color: Theme.palette.label
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }
                Text {
                    id: licenceText
                    objectName: "licenceText"
                    width: parent.width
                    text: popover.licence
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.size.body
                    color: Theme.palette.label
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }
                LinkButton {
                    id: link
                    objectName: "sourceLink"
                    visible: popover.sourceTitle !== ""
                    text: popover.sourceTitle
                    onClicked: {
                        popover.openSource()
                        popover.dismiss()
                    }
                    onActiveFocusChanged: if (activeFocus) popover.reveal(link)
                }
            }
        }

        // The popover's edge.
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 1
            border.color: Theme.palette.separator
        }
    }
}
