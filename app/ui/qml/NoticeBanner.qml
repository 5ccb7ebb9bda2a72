import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// The model's notice with a dismiss button; the caller clears the notice on `dismiss`.
Rectangle {
    id: banner

    property string message
    signal dismiss()

    implicitHeight: row.implicitHeight + 24
    implicitWidth: row.implicitWidth + 24
    radius: 10
    color: Theme.withOpacity(Theme.accent, 0.08)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        Symbol {
            name: "info.circle.fill"
            color: Theme.accentText
            size: 16
            Layout.alignment: Qt.AlignTop
        }
        PlainText {
            objectName: "noticeMessage"
            text: banner.message
            color: Theme.text
            font.pixelSize: Theme.calloutSize
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
        }
        ToolButton {
            objectName: "dismissButton"
            flat: true
            padding: 2
            implicitWidth: 20
            implicitHeight: 20
            Layout.alignment: Qt.AlignTop
            Accessible.name: L10n.localized("Dismiss")
            contentItem: Symbol { name: "xmark"; color: Theme.secondary; size: 14 }
            onClicked: banner.dismiss()
        }
    }
}
