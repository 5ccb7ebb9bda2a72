import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// One action row of the tray panel: a borderless button whose whole width reacts to clicks.
AbstractButton {
    id: row

    property string symbolName

    Layout.fillWidth: true
    leftPadding: 12
    rightPadding: 12
    topPadding: 7
    bottomPadding: 7
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: RowLayout {
        spacing: 8
        Symbol {
            name: row.symbolName
            color: row.enabled ? Theme.text : Theme.tertiary
            size: 14
        }
        PlainText {
            text: row.text
            color: row.enabled ? Theme.text : Theme.tertiary
            font.pixelSize: Theme.bodySize
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    background: Rectangle {
        x: 5
        width: row.width - 10
        height: row.height
        radius: 5
        color: row.enabled && (row.hovered || row.down) ? Theme.quaternaryFill : "transparent"
    }
}
