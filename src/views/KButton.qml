import QtQuick
import QtQuick.Controls.Basic
import "Theme.js" as Theme

// A push button whose title is shown as written. `highlighted` marks the
// default button (the one Return presses).
Button {
    id: control
    font.pixelSize: Theme.size.body
    Accessible.name: text
    leftPadding: Theme.pad.button.h
    rightPadding: Theme.pad.button.h
    topPadding: Theme.pad.button.v
    bottomPadding: Theme.pad.button.v
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.highlighted ? Theme.palette.onAccent : Theme.palette.label
        opacity: control.enabled ? 1 : Theme.disabledOpacity
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 70
        implicitHeight: 26
        radius: Theme.radius.control
        color: control.highlighted ? (control.down ? Theme.pressed(Theme.palette.accent) : Theme.palette.accent)
                                   : (control.down ? Theme.palette.buttonDown : Theme.palette.button)
        opacity: control.enabled ? 1 : Theme.disabledOpacity
        border.width: control.highlighted ? 0 : 1
        border.color: Theme.palette.buttonBorder
        FocusRing { shown: control.visualFocus; cornerRadius: Theme.radius.control }
    }
}
