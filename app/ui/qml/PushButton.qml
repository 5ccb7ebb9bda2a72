import QtQuick
import QtQuick.Controls
import Quillmark

// A standard push button with a text title.
Button {
    implicitHeight: 28
    leftPadding: 12
    rightPadding: 12
    font.pixelSize: Theme.bodySize
    Accessible.name: text
}
