import QtQuick
import QtQuick.Controls
import Quillmark

// A form in the grouped style: a scrolling column of FormSections, 8 points below the top.
//
//     SettingsForm { FormSection { title: "…"; FormRow { … } } }
Flickable {
    id: form

    default property alias sections: column.data

    contentWidth: width
    contentHeight: column.implicitHeight + 8 + 20
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: PaneScrollBar {}

    flickableData: [
        Column {
            id: column
            x: 20
            y: 8
            width: form.width - 40
            spacing: 18
        }
    ]
}
