import QtQuick
import QtQuick.Layouts
import Quillmark

// A text beside a system symbol in the same size and colour; the text wraps when it has to.
RowLayout {
    id: label

    property string symbolName
    property string text
    property color color: Theme.text
    property int pixelSize: Theme.bodySize
    property int weight: Font.Normal
    property bool isHeading: false

    spacing: Math.round(pixelSize * 0.45)
    Accessible.role: isHeading ? Accessible.Heading : Accessible.StaticText
    Accessible.name: text

    Symbol {
        name: label.symbolName
        color: label.color
        size: label.pixelSize
        // Centred on the first line of the text.
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: Math.max(0, (labelText.height / Math.max(1, labelText.lineCount) - height) / 2)
    }
    PlainText {
        id: labelText
        objectName: "labelText"
        text: label.text
        color: label.color
        font.pixelSize: label.pixelSize
        font.weight: label.weight
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        Accessible.ignored: true
    }
}
