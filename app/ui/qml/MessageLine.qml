import QtQuick
import QtQuick.Layouts
import Quillmark

// A symbol and a text beside it that wraps onto as many lines as it needs.
RowLayout {
    id: line

    property string symbolName
    property string text
    property color color: Theme.orange
    property int pixelSize: Theme.captionSize

    spacing: 6
    Layout.fillWidth: true

    Symbol {
        name: line.symbolName
        color: line.color
        size: line.pixelSize + 3
        Layout.alignment: Qt.AlignTop
    }
    PlainText {
        text: line.text
        color: line.color
        font.pixelSize: line.pixelSize
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
    }
}
