import QtQuick
import Quillmark

// A centred placeholder: the symbol, the title and an optional description.
Item {
    id: placeholder

    property string symbolName
    property string title
    property string description

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 6

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: placeholder.symbolName
            color: Theme.secondary
            size: 40
        }
        PlainText {
            width: parent.width
            text: placeholder.title
            color: Theme.text
            font.pixelSize: Theme.title3Size
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        PlainText {
            width: parent.width
            visible: placeholder.description.length > 0
            text: placeholder.description
            color: Theme.secondary
            font.pixelSize: Theme.calloutSize
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
