import QtQuick
import "Theme.js" as Theme

// The spinning progress indicator: eight spokes round a circle, the
// brightest one moving a spoke further ten times a second. It draws in its
// whole area at any size; a step changes only the spokes' opacities, which
// repaints only that area.
Item {
    id: spinner
    property bool running: true
    property real size: 16

    implicitWidth: size
    implicitHeight: size

    property int step: 0

    Item {
        anchors.fill: parent
        Repeater {
            model: 8
            Rectangle {
                required property int index
                width: Math.max(2, spinner.width * 0.13)
                height: spinner.height * 0.3
                radius: width / 2
                x: (spinner.width - width) / 2
                color: Theme.palette.secondary
                opacity: 0.2 + 0.8 * ((index - spinner.step + 8) % 8) / 7
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: spinner.height / 2
                    angle: index * 45
                }
            }
        }
    }

    Timer {
        interval: 100
        repeat: true
        running: spinner.running && spinner.visible
        onTriggered: spinner.step = (spinner.step + 1) % 8
    }
}
