import QtQuick
import QtQuick.Controls
import Quillmark

// A standard push button with a symbol before its title.
Button {
    id: button

    property string symbolName

    implicitHeight: 28
    leftPadding: 12
    rightPadding: 12
    Accessible.name: text

    contentItem: Row {
        spacing: 6
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbolName
            color: button.enabled ? Theme.text : Theme.tertiary
            size: 14
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.enabled ? Theme.text : Theme.tertiary
            font.pixelSize: Theme.bodySize
        }
    }
}
