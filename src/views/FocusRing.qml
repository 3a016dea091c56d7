import QtQuick
import "Theme.js" as Theme

// The keyboard focus ring, as the platform draws it around the control that
// has the keyboard: the accent colour at half strength, just outside the
// control's shape (or just inside it where a list would clip it). Placed as
// a child of the control, or of the item whose shape it follows.
Rectangle {
    // Whether the ring is drawn: the control's visual focus, which Tab and
    // the arrow keys give and a click does not.
    property bool shown: false
    // The corner radius of the shape it follows.
    property real cornerRadius: Theme.radius.tick
    // Drawn inside the shape instead of around it.
    property bool inside: false

    readonly property real outset: inside ? 0 : Theme.focusRing.outset
    anchors.fill: parent
    anchors.margins: -outset
    radius: cornerRadius + outset
    color: "transparent"
    border.width: Theme.focusRing.width
    border.color: Theme.palette.focusRing
    visible: shown
    z: 100
}
