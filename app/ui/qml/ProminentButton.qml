import QtQuick
import QtQuick.Controls
import Quillmark

// A filled button in the accent colour with white text.
Button {
    id: button

    highlighted: true
    implicitHeight: 28
    leftPadding: 14
    rightPadding: 14
    Accessible.name: text

    contentItem: Text {
        text: button.text
        color: "white"
        font.pixelSize: Theme.bodySize
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 6
        color: !button.enabled ? Theme.withOpacity(Theme.accent, 0.4)
                               : button.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent
    }
}
