import QtQuick
import QtQuick.Controls
import Quillmark

// One row of a FormSection: its content padded 12 at the sides and 9 above and below, with a
// hairline above every row but the first shown.
Control {
    id: row

    default property alias content: row.contentItem

    width: parent ? parent.width : 0
    leftPadding: 12
    rightPadding: 12
    topPadding: 9
    bottomPadding: 9

    background: Item {
        Rectangle {
            visible: !row.Positioner.isFirstItem
            x: 12
            width: parent.width - 12
            height: 1
            color: Theme.separator
        }
    }
}
