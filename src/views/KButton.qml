import QtQuick
import QtQuick.Controls.Basic
import "Theme.js" as Theme

// A push button whose title is shown as written. `highlighted` marks the
// default button (the one Return presses).
Button {
    id: control
    font.pixelSize: Theme.size.body
    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.highlighted ? Theme.palette.onAccent : Theme.palette.label
        opacity: control.enabled ? 1 : 0.4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 70
        implicitHeight: 26
        radius: 6
        color: control.highlighted ? (control.down ? Qt.darker(Theme.palette.accent, 1.15) : Theme.palette.accent)
                                   : (control.down ? Theme.palette.buttonDown : Theme.palette.button)
        opacity: control.enabled ? 1 : 0.5
        border.width: control.highlighted ? 0 : 1
        border.color: Theme.palette.buttonBorder
        FocusRing { shown: control.visualFocus; cornerRadius: 6 }
    }
}
