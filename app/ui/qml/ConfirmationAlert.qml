import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// An alert with a title, a message, Cancel and one action; Cancel and Escape only close it.
Dialog {
    id: alert

    property string titleText
    property string message
    property string actionText
    // A destructive action shows as a standard button with its text in red.
    property bool destructive: false
    signal confirmed()

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 300, 300)
    padding: 16
    closePolicy: Popup.CloseOnEscape
    header: null
    footer: null

    contentItem: ColumnLayout {
        spacing: 8
        focus: true
        Keys.onReturnPressed: alert.accept()
        Keys.onEnterPressed: alert.accept()

        Text {
            objectName: "alertTitle"
            text: alert.titleText
            color: Theme.text
            font.pixelSize: Theme.headlineSize
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Text {
            objectName: "alertMessage"
            text: alert.message
            color: Theme.text
            font.pixelSize: Theme.calloutSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 8
            Layout.topMargin: 8
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                objectName: "alertCancel"
                text: L10n.localized("Cancel")
                implicitHeight: 28
                font.pixelSize: Theme.bodySize
                Accessible.name: text
                onClicked: alert.reject()
            }
            ProminentButton {
                objectName: "alertAction"
                visible: !alert.destructive
                text: alert.actionText
                onClicked: alert.accept()
            }
            Button {
                id: destructiveAction
                objectName: "alertDestructiveAction"
                visible: alert.destructive
                text: alert.actionText
                implicitHeight: 28
                Accessible.name: text
                contentItem: Text {
                    text: destructiveAction.text
                    color: Theme.red
                    font.pixelSize: Theme.bodySize
                    font.weight: Font.Medium
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: alert.accept()
            }
        }
    }

    onAccepted: alert.confirmed()
}
