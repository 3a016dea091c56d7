import QtQuick
import QtQuick.Controls.Basic
import Kelvane
import "Theme.js" as Theme

// The circular progress of a running online job, and its stop button: a
// plain button whose hit area is the circle, pressed by a click or, once
// the keyboard reached it, by Space. `value` is the arc to draw, already
// limited to 0.02 ... 1.
AbstractButton {
    id: ring
    property real value: 0
    signal stop()

    width: 22
    height: 22
    padding: 0
    Accessible.name: Kelvane.words.stop
    contentItem: Item {}
    onClicked: ring.stop()
    containmentMask: QtObject {
        function contains(point: point) : bool {
            const dx = point.x - 11, dy = point.y - 11
            return dx * dx + dy * dy <= 121
        }
    }

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = 11 - 1.25
            ctx.lineWidth = 2.5
            ctx.lineCap = "butt"
            ctx.strokeStyle = Theme.faint(0.25)
            ctx.beginPath()
            ctx.arc(11, 11, r, 0, 2 * Math.PI, false)
            ctx.stroke()
            ctx.lineCap = "round"
            ctx.strokeStyle = Theme.palette.accent
            ctx.beginPath()
            ctx.arc(11, 11, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * ring.value, false)
            ctx.stroke()
        }
    }
    onValueChanged: canvas.requestPaint()

    Rectangle {
        anchors.centerIn: parent
        width: 7
        height: 7
        radius: Theme.radius.stopMark
        color: Theme.palette.accent
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    FocusRing { shown: ring.visualFocus; cornerRadius: ring.width / 2 }

    Tip { text: Kelvane.words.stop }
}
