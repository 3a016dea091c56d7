import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "Theme.js" as Theme

// The Add a Pack tab: the last install's outcome, the running analysis, the
// plan, or the empty drop target; a pack file can be dropped on all of it.
Item {
    id: root
    objectName: "addPackView"
    property bool targeted: false

    function defaultAction() {
        if (view.addState === "result") view.addAnother()
        else if (view.addState === "empty") appModel.chooseFile()
        else if (view.addState === "plan" && content.item) content.item.defaultAction()
    }
    function cancelAction() {
        if (view.addState === "plan" && content.item) content.item.cancelAction()
    }

    Loader {
        id: content
        objectName: "addContent"
        anchors.fill: parent
        sourceComponent: view.addState === "result" ? resultState
                       : view.addState === "analyzing" ? analyzingState
                       : view.addState === "plan" ? planState : emptyState
    }

    Component {
        id: resultState
        MessageView {
            objectName: "resultMessage"
            symbol: view.result.symbol || ""
            color: view.result.color || "secondary"
            title: view.result.title || ""
            text: view.result.detail || ""
            Row {
                spacing: 12
                KButton {
                    objectName: "showInFinder"
                    visible: view.result.hasGroups === true
                    text: view.words.showInFinder
                    onClicked: view.revealResult()
                }
                KButton {
                    objectName: "resultDone"
                    text: view.words.done
                    onClicked: appModel.clearPack()
                }
                KButton {
                    objectName: "addAnother"
                    text: view.words.addAnother
                    highlighted: true
                    onClicked: view.addAnother()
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
                spacing: 14
                Spinner {
                    objectName: "analysisSpinner"
                    size: 32
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    objectName: "progressText"
                    text: appModel.progressText
                    textFormat: Text.PlainText
                    color: Theme.palette.secondary
                    font.pixelSize: Theme.size.body
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: root.width - 60
                    elide: Text.ElideMiddle
                }
                KButton {
                    objectName: "stopAnalysis"
                    text: view.words.stop
                    onClicked: appModel.stop()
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
                anchors.margins: 24
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    var w = width, h = height, r = 14, i = 0.75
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
                symbol: view.emptyAddMessage.symbol
                color: view.emptyAddMessage.color
                title: view.emptyAddMessage.title
                text: view.emptyAddMessage.text
                Column {
                    spacing: 10
                    KButton {
                        objectName: "choosePack"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: view.words.choosePack
                        highlighted: true
                        onClicked: appModel.chooseFile()
                    }
                    LinkButton {
                        objectName: "getOnline"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: view.words.getFreeSongsOnline
                        onClicked: appModel.showTab("online")
                    }
                }
            }
        }
    }

    // The drop highlight, over whatever is shown.
    Rectangle {
        objectName: "dropHighlight"
        anchors.fill: parent
        anchors.margins: 8
        radius: 12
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
            if (view.dropURLs(drop.urls)) drop.accept(Qt.CopyAction)
        }
    }
}
