import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// The tray panel: the state, the forwarding switch, messages and counters, and the five actions.
Rectangle {
    id: panel

    required property ModelBridge model
    property bool showCopyLinkConfirmation: false
    // Whether the window behind the panel lets its corners show the desktop (the tray item says).
    property bool roundedCorners: true
    readonly property color statusColor: Theme.stateColor(model.engineState)

    // Exactly one text for a count of one; other counts fill the plural format with plain digits.
    function countText(count, singular, pluralFormat) {
        return count === 1 ? singular : L10n.fillFormat(pluralFormat, [String(count)])
    }

    width: 320
    implicitWidth: 320
    implicitHeight: column.implicitHeight
    color: Theme.windowBackground
    // An edge, so the panel does not melt into a light window behind it.
    radius: roundedCorners ? Theme.panelRadius : 0
    border.width: 1
    border.color: Theme.buttonEdge

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        // Header.
        Item {
            objectName: "panelHeader"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 28
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.localized("Quillmark") + ", " + panel.model.statusTitle

            RowLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 14
                spacing: 11

                BrandMark { size: 36 }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    PlainText {
                        text: L10n.localized("Quillmark")
                        color: Theme.text
                        font.pixelSize: Theme.headlineSize
                        font.weight: Theme.headlineWeight
                        // The header reads as one element.
                        Accessible.ignored: true
                    }
                    PlainText {
                        objectName: "panelStatusTitle"
                        text: panel.model.statusTitle
                        color: Theme.secondary
                        font.pixelSize: Theme.captionSize
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                }
                Rectangle {
                    objectName: "panelStatusDot"
                    width: 9
                    height: 9
                    radius: 4.5
                    color: panel.statusColor
                    Accessible.ignored: true
                }
            }
        }

        Divider {}

        // Before onboarding is complete: the setup prompt.
        ColumnLayout {
            objectName: "setupPrompt"
            visible: !panel.model.onboardingComplete
            spacing: 12
            Layout.fillWidth: true
            Layout.margins: 18

            Symbol {
                name: "bell.and.waves.left.and.right.fill"
                color: Theme.accentText
                size: 30
                Layout.alignment: Qt.AlignHCenter
            }
            PlainText {
                text: L10n.localized("Finish setup to start forwarding.")
                color: Theme.text
                font.pixelSize: Theme.calloutSize
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            PushButton {
                prominent: true
                objectName: "continueSetupButton"
                text: L10n.localized("Continue setup…")
                Layout.alignment: Qt.AlignHCenter
                onClicked: panel.model.showMainWindow()
            }
        }

        // Once onboarding is complete: the forwarding section.
        ColumnLayout {
            objectName: "forwardingSection"
            visible: panel.model.onboardingComplete
            spacing: 12
            Layout.fillWidth: true
            Layout.margins: 14

            RowLayout {
                Layout.fillWidth: true
                PlainText {
                    text: L10n.localized("Forwarding")
                    color: Theme.text
                    font.pixelSize: Theme.calloutSize
                    font.weight: Font.Medium
                }
                Item { Layout.fillWidth: true }
                ToggleSwitch {
                    id: forwardingSwitch
                    objectName: "forwardingSwitch"
                    checked: !panel.model.isPaused
                    enabled: panel.model.successfulPhoneTest
                    Accessible.name: L10n.localized("Forwarding")
                    onToggled: {
                        panel.model.setPaused(!checked)
                        checked = Qt.binding(() => !panel.model.isPaused)
                    }
                }
            }
            MessageLine {
                objectName: "panelDiagnosticMessage"
                visible: panel.model.hasDiagnosticMessage
                symbolName: "exclamationmark.triangle.fill"
                text: panel.model.diagnosticMessage
            }
            MessageLine {
                objectName: "panelQuotaWarning"
                visible: panel.model.hasPublicQuotaWarning
                symbolName: "gauge.with.dots.needle.67percent"
                text: panel.model.publicQuotaWarningText
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Symbol { name: "paperplane"; color: Theme.secondary; size: 12 }
                PlainText {
                    objectName: "sentCount"
                    text: panel.countText(panel.model.forwardedThisSession, L10n.localized("1 sent"),
                                          L10n.localized("%@ sent"))
                    color: Theme.secondary
                    font.pixelSize: Theme.captionSize
                }
                Item { Layout.fillWidth: true }
                Symbol { name: "tray"; color: Theme.secondary; size: 12 }
                PlainText {
                    objectName: "queuedCount"
                    text: panel.countText(panel.model.pendingCount, L10n.localized("1 queued"),
                                          L10n.localized("%@ queued"))
                    color: Theme.secondary
                    font.pixelSize: Theme.captionSize
                }
            }
        }

        Divider {}

        // The action rows, shown in every state.
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.bottomMargin: 6

            PanelRow {
                objectName: "openQuillmarkRow"
                text: L10n.localized("Open Quillmark")
                symbolName: "macwindow"
                onClicked: panel.model.showMainWindow()
            }
            PanelRow {
                objectName: "sendTestRow"
                text: L10n.localized("Send phone test")
                symbolName: "paperplane"
                enabled: !panel.model.isSendingTest
                onClicked: panel.model.sendTest()
            }
            PanelRow {
                objectName: "copyLinkRow"
                text: L10n.localized("Copy private topic link…")
                symbolName: "doc.on.doc"
                Accessible.description: L10n.localized("Anyone with this link can subscribe to and read your forwarded notifications, and can publish messages to the topic, until you rotate the secret topic.")
                onClicked: panel.showCopyLinkConfirmation = true
            }
            PanelRow {
                objectName: "settingsRow"
                text: L10n.localized("Settings…")
                symbolName: "gearshape"
                onClicked: panel.model.showSettingsWindow()
            }
            Divider {
                Layout.topMargin: 4
                Layout.bottomMargin: 4
            }
            PanelRow {
                objectName: "quitRow"
                text: L10n.localized("Quit Quillmark")
                symbolName: "power"
                onClicked: panel.model.quit()
            }
        }
    }

    ConfirmationAlert {
        id: copyLinkConfirmation
        objectName: "copyLinkConfirmation"
        titleText: L10n.localized("Copy your private topic link?")
        message: L10n.localized("Anyone with this link can subscribe to and read your forwarded notifications, and can publish messages to the topic, until you rotate the secret topic.")
        actionText: L10n.localized("Copy link")
        onConfirmed: panel.model.copyTopicLink()
        onClosed: panel.showCopyLinkConfirmation = false
    }

    onShowCopyLinkConfirmationChanged: {
        if (showCopyLinkConfirmation && !copyLinkConfirmation.opened) {
            copyLinkConfirmation.open()
        }
    }
}
