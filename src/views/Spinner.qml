import QtQuick
import "Theme.js" as Theme

// The spinning progress indicator: eight dots round a circle, the darkest
// one moving a dot further eight times a second. It draws in its whole area
// at any size; a step changes only the dots' opacities, which repaints only
// that area.
Item {
    id: spinner
    property bool running: true
    property real size: 16

    implicitWidth: size
    implicitHeight: size

    property int step: 0

    // Placed by position only: the software renderer repaints an item's
    // own rectangle, and keeps it right as the layout moves the spinner.
    Repeater {
        model: 8
        Rectangle {
            required property int index
            readonly property real angle: index * Math.PI / 4
            readonly property real reach: (spinner.width - width) / 2
            width: Math.max(3, spinner.width * 0.24)
            height: width
            radius: width / 2
            x: reach + reach * Math.sin(angle)
            y: reach - reach * Math.cos(angle)
            color: Theme.palette.secondary
            opacity: 0.15 + 0.85 * ((index - spinner.step + 8) % 8) / 7
        }
    }

    Timer {
        interval: 125
        repeat: true
        running: spinner.running && spinner.visible
        onTriggered: spinner.step = (spinner.step + 1) % 8
    }
}
