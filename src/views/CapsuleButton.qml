import QtQuick
import QtQuick.Controls.Basic
import "Theme.js" as Theme

// The small pill-shaped button of the online pack rows.
Button {
    id: control
    font.pixelSize: Theme.size.callout
    font.weight: Font.DemiBold
    leftPadding: 14
    rightPadding: 14
    topPadding: 4
    bottomPadding: 4
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.palette.accent
        opacity: control.enabled ? 1 : 0.4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.palette.accent
            opacity: (control.down ? 0.3 : 0.14) * (control.enabled ? 1 : 0.5)
        }
        FocusRing { shown: control.visualFocus; cornerRadius: height / 2 }
    }
}
