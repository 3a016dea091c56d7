import QtQuick
import QtQuick.Controls.Basic
import "Theme.js" as Theme

// The small pill-shaped button of the online pack rows.
Button {
    id: control
    font.pixelSize: Theme.size.callout
    font.weight: Font.DemiBold
    Accessible.name: text
    leftPadding: Theme.pad.capsule.h
    rightPadding: Theme.pad.capsule.h
    topPadding: Theme.pad.capsule.v
    bottomPadding: Theme.pad.capsule.v
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.palette.accent
        opacity: control.enabled ? 1 : Theme.disabledOpacity
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.palette.accent
            opacity: (control.down ? 0.3 : 0.14) * (control.enabled ? 1 : Theme.disabledOpacity)
        }
        FocusRing { shown: control.visualFocus; cornerRadius: height / 2 }
    }
}
