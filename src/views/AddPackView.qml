import QtQuick
import Kelvane
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "Theme.js" as Theme

// The Add a Pack tab: the last install's outcome, the running analysis, the
// plan, or the empty drop target; a pack file can be dropped on all of it.
Item {
    id: root
    objectName: "addPackView"
    property bool targeted: false

    Loader {
        id: content
        objectName: "addContent"
        anchors.fill: parent
        sourceComponent: Kelvane.addState === Kelvane.ResultShown ? resultState
                       : Kelvane.addState === Kelvane.Analysing ? analyzingState
                       : Kelvane.addState === Kelvane.PlanShown ? planState : emptyState
    }

    Component {
        id: resultState
        MessageView {
            objectName: "resultMessage"
            symbol: Kelvane.result.symbol || ""
            color: Kelvane.result.color || "secondary"
            title: Kelvane.result.title || ""
            text: Kelvane.result.detail || ""
            Row {
                spacing: Theme.gap.group
                KButton {
                    objectName: "showInFinder"
                    visible: Kelvane.result.hasGroups === true
                    text: Kelvane.words.showInFinder
                    onClicked: Kelvane.revealResult()
                }
                KButton {
                    objectName: "resultDone"
                    text: Kelvane.words.done
                    onClicked: Kelvane.clearPack()
                }
                KButton {
                    objectName: "addAnother"
                    text: Kelvane.words.addAnother
                    highlighted: true
                    onClicked: Kelvane.addAnother()
                }
            }
        }
    }

    Component {
        id: analyzingState
        Item {
            objectName: "analyzingView"
            ColumnLayout {
                anchors.centerIn: parent
                spacing: Theme.gap.part
                Spinner {
                    objectName: "analysisSpinner"
                    size: 32
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    objectName: "progressText"
                    text: Kelvane.progressText
                    textFormat: Text.PlainText
                    color: Theme.palette.secondary
                    font.pixelSize: Theme.size.body
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: root.width - 2 * Theme.space.message
                    elide: Text.ElideMiddle
                }
                KButton {
                    objectName: "stopAnalysis"
                    text: Kelvane.words.stop
                    onClicked: Kelvane.stop()
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
    }

    Component {
        id: planState
        PlanView { objectName: "planView" }
    }

    Component {
        id: emptyState
        Item {
            objectName: "emptyAdd"
            Canvas {
                id: dashes
                anchors.fill: parent
                anchors.margins: Theme.space.dropFrame
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    var w = width, h = height, r = Theme.radius.dropFrame, i = 0.75
                    ctx.lineWidth = 1.5
                    ctx.setLineDash([7 / 1.5, 5 / 1.5])
                    ctx.strokeStyle = Theme.faint(0.35)
                    ctx.beginPath()
                    ctx.roundedRect(i, i, w - 2 * i, h - 2 * i, r, r)
                    ctx.stroke()
                }
            }
            MessageView {
                anchors.fill: parent
                symbol: Kelvane.emptyAddMessage.symbol
                color: Kelvane.emptyAddMessage.color
                title: Kelvane.emptyAddMessage.title
                text: Kelvane.emptyAddMessage.text
                Column {
                    spacing: Theme.gap.wide
                    KButton {
                        objectName: "choosePack"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Kelvane.words.choosePack
                        highlighted: true
                        onClicked: Kelvane.chooseFile()
                    }
                    LinkButton {
                        objectName: "getOnline"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Kelvane.words.getFreeSongsOnline
                        onClicked: Kelvane.showTab(Kelvane.OnlineTab)
                    }
                }
            }
        }
    }

    // The drop highlight, over whatever is shown.
    Rectangle {
        objectName: "dropHighlight"
        anchors.fill: parent
        anchors.margins: Theme.space.dropHighlight
        radius: Theme.radius.dropHighlight
        color: "transparent"
        border.width: 3
        border.color: Theme.palette.accent
        opacity: root.targeted ? 1 : 0
    }

    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => { root.targeted = true }
        onExited: root.targeted = false
        onDropped: (drop) => {
            root.targeted = false
            if (Kelvane.dropURLs(drop.urls)) drop.accept(Qt.CopyAction)
        }
    }
}
