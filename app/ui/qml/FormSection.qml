import QtQuick
import Quillmark

// One section of a grouped form: an optional header in caption style over a rounded box whose
// rows (FormRow) are separated by hairlines.
Column {
    id: section

    property string title
    default property alias rows: box.data

    width: parent ? parent.width : 0
    spacing: 6

    data: [
        PlainText {
            visible: section.title.length > 0
            x: 10
            text: section.title
            color: Theme.secondary
            font.pixelSize: Theme.captionSize
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        },
        Rectangle {
            width: section.width
            height: box.implicitHeight
            radius: 8
            color: Theme.secondaryWindowBackground
            border.width: 1
            border.color: Theme.separator

            Column {
                id: box
                width: parent.width
            }
        }
    ]
}
