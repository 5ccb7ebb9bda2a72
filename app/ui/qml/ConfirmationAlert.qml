import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// An alert with a title, a message, Cancel and one action; Cancel and Escape only close it.
// Return and Enter carry out the action only when it is not destructive: a destructive one
// takes a deliberate click.
Dialog {
    id: alert

    property string titleText
    property string message
    property string actionText
    // A destructive action shows as a standard button with its text in red, and is no default.
    property bool destructive: false
    signal confirmed()

    function answerDefault() {
        if (!destructive) {
            accept()
        }
    }

    modal: true
    focus: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 300, 300)
    padding: 16
    closePolicy: Popup.CloseOnEscape
    header: null
    footer: null
    // Drawn from the theme like its texts, so the alert follows the window's palette.
    background: Rectangle {
        color: Theme.windowBackground
        border.color: Theme.buttonEdge
        border.width: 1
        radius: Theme.panelRadius
    }

    contentItem: ColumnLayout {
        spacing: 8
        focus: true
        Keys.onReturnPressed: alert.answerDefault()
        Keys.onEnterPressed: alert.answerDefault()
        Keys.onEscapePressed: alert.reject()

        PlainText {
            objectName: "alertTitle"
            text: alert.titleText
            color: Theme.text
            font.pixelSize: Theme.headlineSize
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        PlainText {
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
            PushButton {
                objectName: "alertCancel"
                text: L10n.localized("Cancel")
                onClicked: alert.reject()
            }
            PushButton {
                objectName: alert.destructive ? "alertDestructiveAction" : "alertAction"
                text: alert.actionText
                prominent: !alert.destructive
                destructive: alert.destructive
                onClicked: alert.accept()
            }
        }
    }

    onAccepted: alert.confirmed()
}
