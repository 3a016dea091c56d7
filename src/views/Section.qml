import QtQuick
import QtQuick.Layouts
import "Theme.js" as Theme

// A section header of the inset lists.
Text {
    property string title
    text: title
    font.pixelSize: Theme.size.caption
    font.weight: Font.DemiBold
    color: Theme.palette.secondary
    topPadding: Theme.pad.section.top
    bottomPadding: Theme.pad.section.bottom
    Layout.leftMargin: Theme.space.inset
    Layout.fillWidth: true
}
