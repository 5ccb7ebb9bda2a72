import QtQuick
import Quillmark

// The engine state as a coloured capsule: a dot and the title in the state colour.
Rectangle {
    id: pill

    property string engineState: "stopped"
    property string title
    readonly property color stateColor: Theme.stateColor(engineState)

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10
    radius: height / 2
    color: Theme.withOpacity(stateColor, 0.12)
    Accessible.role: Accessible.StaticText
    Accessible.name: title

    Row {
        id: row
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Rectangle {
            objectName: "statusPillDot"
            width: 8
            height: 8
            radius: 4
            color: pill.stateColor
            anchors.verticalCenter: parent.verticalCenter
        }
        PlainText {
            objectName: "statusPillTitle"
            text: pill.title
            color: pill.stateColor
            font.pixelSize: Theme.captionSize
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
