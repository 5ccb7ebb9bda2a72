import QtQuick
import QtQuick.Layouts
import Quillmark

// A numbered instruction: the number in white on an accent circle, then the instruction.
RowLayout {
    id: row

    property int number
    property string text

    spacing: 10
    Layout.fillWidth: true

    Rectangle {
        implicitWidth: 22
        implicitHeight: 22
        radius: 11
        color: Theme.accent
        Layout.alignment: Qt.AlignTop
        Accessible.ignored: true
        PlainText {
            anchors.centerIn: parent
            // Plain digits, not looked up.
            text: String(row.number)
            color: "white"
            font.pixelSize: Theme.captionSize
            font.bold: true
        }
    }
    PlainText {
        objectName: "instructionText"
        text: row.text
        color: Theme.text
        font.pixelSize: Theme.calloutSize
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 3
    }
}
