import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// The everyday switches: forwarding with its live status, the privacy mode, launch at login and
// the Notification Center folder access.
SettingsForm {
    id: pane

    required property ModelBridge model

    FormSection {
        title: L10n.localized("Forwarding")

        FormToggle {
            objectName: "forwardToggle"
            title: L10n.localized("Forward notifications")
            isOn: !pane.model.isPaused
            // Forwarding cannot be resumed here before a phone test has been confirmed.
            switchEnabled: pane.model.successfulPhoneTest
            onSwitched: function(on) { pane.model.setPaused(!on) }
        }
        LabeledRow {
            title: L10n.localized("Status")
            StatusPill {
                objectName: "generalStatusPill"
                engineState: pane.model.engineState
                title: pane.model.statusTitle
            }
        }
    }

    FormSection {
        title: L10n.localized("Privacy mode")

        FormRow {
            ColumnLayout {
                spacing: 6
                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true
                    PlainText {
                        text: L10n.localized("Content sent")
                        color: Theme.text
                        font.pixelSize: Theme.bodySize
                    }
                    Item { Layout.fillWidth: true }
                    Picker {
                        id: privacyPicker
                        objectName: "privacyPicker"
                        model: pane.model.privacyModes
                        textRole: "title"
                        valueRole: "mode"
                        currentIndex: count > 0 ? indexOfValue(pane.model.privacyMode) : -1
                        implicitWidth: 190
                        implicitHeight: 26
                        font.pixelSize: Theme.bodySize
                        Accessible.name: L10n.localized("Content sent")
                        onActivated: {
                            pane.model.setPrivacyMode(currentValue)
                            currentIndex = Qt.binding(function() { return count > 0 ? indexOfValue(pane.model.privacyMode) : -1 })
                        }
                    }
                }
                PlainText {
                    objectName: "privacyModeDetail"
                    text: pane.model.privacyModeDetail
                    color: Theme.secondary
                    font.pixelSize: Theme.captionSize
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    FormSection {
        title: L10n.localized("Mac")

        FormToggle {
            objectName: "launchAtLoginToggle"
            title: L10n.localized("Launch Quillmark at login")
            isOn: pane.model.launchAtLogin
            onSwitched: function(on) { pane.model.setLaunchAtLogin(on) }
        }
        FormRow {
            RowLayout {
                PushButton {
                    objectName: "reauthorizeFolderButton"
                    text: L10n.localized("Reauthorize Notification Center folder…")
                    onClicked: pane.model.authorizeNotificationFolder()
                }
                Item { Layout.fillWidth: true }
            }
        }
        LabeledRow {
            title: L10n.localized("Folder access")
            Row {
                objectName: "folderAccessValue"
                readonly property bool authorized: pane.model.hasNotificationFolderBookmark
                readonly property color tint: authorized ? Theme.green : Theme.orange
                readonly property string label: authorized ? L10n.localized("Authorized") : L10n.localized("Required")
                spacing: 5
                Accessible.role: Accessible.StaticText
                Accessible.name: label
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: parent.authorized ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    color: parent.tint
                    size: 14
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.label
                    color: parent.tint
                    font.pixelSize: Theme.bodySize
                }
            }
        }
    }
}
