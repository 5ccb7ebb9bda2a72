import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// Every push button of the views: 12 points of padding beside the title, corner radius 6, height
// 28 (32 when large). Prominent fills it with the accent and white text; destructive writes the
// title in red; a symbol stands before the title, or alone when there is no title; busy shows a
// small progress indicator in place of the label.
Button {
    id: button

    property string symbolName
    property bool prominent: false
    property bool destructive: false
    property bool large: false
    property bool busy: false

    readonly property bool iconOnly: text.length === 0 && symbolName.length > 0
    readonly property color labelColour: !enabled ? (prominent ? Qt.rgba(1, 1, 1, 0.75) : Theme.tertiary)
                                         : prominent ? "white"
                                         : destructive ? Theme.red
                                         : Theme.text

    implicitWidth: Math.max(iconOnly ? implicitHeight : 0, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: large ? 32 : 28
    leftPadding: iconOnly ? 7 : 12
    rightPadding: iconOnly ? 7 : 12
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: Theme.bodySize
    Accessible.name: text

    contentItem: Item {
        implicitWidth: button.busy ? 16 : label.implicitWidth
        implicitHeight: label.implicitHeight

        RowLayout {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            visible: !button.busy
            spacing: 6

            Symbol {
                visible: button.symbolName.length > 0
                name: button.symbolName
                color: button.labelColour
                size: 14
            }
            PlainText {
                visible: text.length > 0
                // Shown as it stands: an "&" is not a mnemonic.
                text: button.text
                color: button.labelColour
                font.pixelSize: button.font.pixelSize
                font.weight: button.prominent ? Font.Medium : Font.Normal
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        BusyIndicator {
            objectName: button.objectName + "Busy"
            anchors.centerIn: parent
            visible: button.busy
            running: visible
            width: 16
            height: 16
            padding: 0
        }
    }

    background: Rectangle {
        radius: 6
        color: button.prominent
               ? (!button.enabled ? Theme.withOpacity(Theme.accent, 0.4)
                                  : button.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent)
               : (button.down ? Theme.buttonPressed : button.hovered && button.enabled ? Theme.buttonHovered : Theme.buttonFill)
        border.width: button.prominent && !button.visualFocus ? 0 : 1
        border.color: button.visualFocus ? Theme.accent : Theme.buttonEdge
        opacity: !button.prominent && !button.enabled ? 0.6 : 1
    }
}
