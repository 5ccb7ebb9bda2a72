import QtQuick
import QtQuick.Layouts
import Quillmark

// A step's title: its symbol and text in the system font of size 27, bold.
SymbolLabel {
    objectName: "stepTitle"
    pixelSize: 27
    weight: Font.Bold
    isHeading: true
    Layout.fillWidth: true
}
