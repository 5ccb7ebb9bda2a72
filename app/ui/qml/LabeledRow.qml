import QtQuick
import QtQuick.Layouts
import Quillmark

// A form row with its title at the leading edge and its value at the trailing edge.
FormRow {
    id: labeled

    property string title
    // False when the row is one accessibility element of its own.
    property bool childrenAccessible: true
    default property alias valueItems: valueHolder.data

    content: RowLayout {
        spacing: 12
        PlainText {
            text: labeled.title
            color: Theme.text
            font.pixelSize: Theme.bodySize
            Accessible.ignored: !labeled.childrenAccessible
            Layout.alignment: Qt.AlignVCenter
        }
        Item { Layout.fillWidth: true }
        Item {
            id: valueHolder
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
