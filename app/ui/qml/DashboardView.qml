import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// The main window once setup is complete: identity and state, the notice, the quota warning,
// the counters, the status card with the pause switch, the actions and the privacy note.
Rectangle {
    id: dashboard

    required property ModelBridge model
    property bool showCopyLinkConfirmation: false
    readonly property color statusColor: Theme.stateColor(model.engineState)
    // Moves on so that the relative "Last delivered" text keeps up with the clock.
    property date now: new Date()

    function statusSymbolName(state) {
        switch (state) {
        case "starting": return "arrow.trianglehead.2.clockwise.rotate.90"
        case "forwarding": return "checkmark.circle.fill"
        case "needsPermission": return "lock.trianglebadge.exclamationmark.fill"
        case "error": return "exclamationmark.triangle.fill"
        default: return "pause.circle.fill"
        }
    }

    // The diagnostic message when there is one, whatever the state; else the state's explanation.
    function statusDetail() {
        if (model.hasDiagnosticMessage) {
            return model.diagnosticMessage
        }
        switch (model.engineState) {
        case "starting": return L10n.localized("Opening the read-only database and delivery queue.")
        case "forwarding": return L10n.localized("Watching Notification Center for new alerts.")
        case "paused": return L10n.localized("Notifications received while paused are skipped and won’t be sent later.")
        case "needsPermission": return L10n.localized("Reauthorize the Notification Center db2 folder in Settings.")
        case "error": return L10n.localized("Open Diagnostics for the next step.")
        default: return L10n.localized("Forwarding is currently stopped.")
        }
    }

    // The window may not be made smaller than this.
    readonly property size minimumSize: Qt.size(680, 500)

    implicitWidth: 760
    implicitHeight: 700
    color: Theme.windowBackground

    // The relative text is measured against the time of the latest change, as a rebuilt view would.
    Connections {
        target: dashboard.model
        function onChanged() { dashboard.now = new Date() }
    }
    Timer {
        interval: 30000
        repeat: true
        running: dashboard.visible && dashboard.model.hasLastDeliveredAt
        onTriggered: dashboard.now = new Date()
    }

    component Tile: CardStyle {
        id: tile
        property string title
        property string symbolName
        property var value: 0

        Layout.fillWidth: true
        Layout.preferredWidth: 100

        ColumnLayout {
            spacing: 9
            RowLayout {
                Layout.fillWidth: true
                Symbol { name: tile.symbolName; color: Theme.accentText; size: 18 }
                Item { Layout.fillWidth: true }
                PlainText {
                    objectName: "tileValue"
                    // Plain digits, no grouping.
                    text: String(tile.value)
                    color: Theme.text
                    font.pixelSize: Theme.title2Size
                    font.bold: true
                    // Monospaced digits, so the tiles do not jitter as the counts move.
                    font.family: "monospace"
                }
            }
            PlainText {
                text: tile.title
                color: Theme.secondary
                font.pixelSize: Theme.captionSize
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 56
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: PaneScrollBar {}

        ColumnLayout {
            id: content
            x: 28
            y: 28
            width: scroller.width - 56
            spacing: 22

            // Hero row.
            RowLayout {
                spacing: 14
                Layout.fillWidth: true

                BrandMark { size: 50 }
                ColumnLayout {
                    spacing: 3
                    PlainText {
                        text: L10n.localized("Quillmark")
                        color: Theme.text
                        font.pixelSize: Theme.title2Size
                        font.bold: true
                    }
                    PlainText {
                        text: L10n.localized("Leave your Mac. Keep its alerts.")
                        color: Theme.secondary
                        font.pixelSize: Theme.bodySize
                    }
                }
                Item { Layout.fillWidth: true }
                StatusPill {
                    objectName: "statusPill"
                    engineState: dashboard.model.engineState
                    title: dashboard.model.statusTitle
                }
            }

            NoticeBanner {
                objectName: "noticeBanner"
                visible: dashboard.model.hasNotice
                message: dashboard.model.notice
                Layout.fillWidth: true
                onDismiss: dashboard.model.dismissNotice()
            }

            SettingsCard {
                objectName: "quotaWarningCard"
                visible: dashboard.model.hasPublicQuotaWarning
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: L10n.localized("Public ntfy quota warning") + ", " + dashboard.model.publicQuotaWarningText

                MessageLine {
                    symbolName: "gauge.with.dots.needle.67percent"
                    text: dashboard.model.publicQuotaWarningText
                    pixelSize: Theme.calloutSize
                }
            }

            RowLayout {
                spacing: 14
                Layout.fillWidth: true

                Tile {
                    objectName: "forwardedTile"
                    title: L10n.localized("Forwarded this session")
                    symbolName: "paperplane.fill"
                    value: dashboard.model.forwardedThisSession
                }
                Tile {
                    objectName: "waitingTile"
                    title: L10n.localized("Waiting locally")
                    symbolName: "tray.full.fill"
                    value: dashboard.model.pendingCount
                }
            }

            SettingsCard {
                objectName: "statusCard"
                Layout.fillWidth: true

                RowLayout {
                    spacing: 16

                    Item {
                        Layout.preferredWidth: 38
                        Layout.preferredHeight: 28
                        Layout.alignment: Qt.AlignTop
                        Symbol {
                            objectName: "statusSymbol"
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: dashboard.statusSymbolName(dashboard.model.engineState)
                            color: dashboard.statusColor
                            size: 28
                        }
                    }
                    ColumnLayout {
                        objectName: "statusLines"
                        spacing: 6
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop

                        PlainText {
                            objectName: "statusTitle"
                            text: dashboard.model.statusTitle
                            color: Theme.text
                            font.pixelSize: Theme.headlineSize
                            font.weight: Theme.headlineWeight
                        }
                        PlainText {
                            objectName: "statusDetail"
                            text: dashboard.statusDetail()
                            color: Theme.secondary
                            font.pixelSize: Theme.calloutSize
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        PlainText {
                            objectName: "lastDelivered"
                            visible: dashboard.model.hasLastDeliveredAt
                            text: visible ? L10n.localizedFormat("Last delivered %@",
                                                [L10n.relativeDate(dashboard.model.lastDeliveredAt, dashboard.now)])
                                          : ""
                            color: Theme.secondary
                            font.pixelSize: Theme.captionSize
                        }
                    }
                    ToggleSwitch {
                        id: forwardingSwitch
                        objectName: "forwardingSwitch"
                        Layout.alignment: Qt.AlignTop
                        checked: !dashboard.model.isPaused
                        enabled: dashboard.model.successfulPhoneTest
                        Accessible.name: L10n.localized("Forwarding")
                        onToggled: {
                            dashboard.model.setPaused(!checked)
                            checked = Qt.binding(() => !dashboard.model.isPaused)
                        }
                    }
                }
            }

            RowLayout {
                spacing: 12
                Layout.fillWidth: true

                PushButton {
                    objectName: "sendTestButton"
                    text: L10n.localized("Send phone test")
                    symbolName: "paperplane"
                    enabled: !dashboard.model.isSendingTest
                    onClicked: dashboard.model.sendTest()
                }
                PushButton {
                    objectName: "copyLinkButton"
                    text: L10n.localized("Copy private topic link…")
                    symbolName: "doc.on.doc"
                    Accessible.description: L10n.localized("Anyone with this link can subscribe to and read your forwarded notifications, and can publish messages to the topic, until you rotate the secret topic.")
                    onClicked: dashboard.showCopyLinkConfirmation = true
                }
                PushButton {
                    objectName: "settingsButton"
                    text: L10n.localized("Settings")
                    symbolName: "gearshape"
                    onClicked: dashboard.model.showSettingsWindow()
                }
                Item { Layout.fillWidth: true }
            }

            Divider {}

            ColumnLayout {
                spacing: 5
                Layout.fillWidth: true

                PlainText {
                    objectName: "privacyMode"
                    text: L10n.localizedFormat("Current privacy mode: %@", [dashboard.model.privacyModeTitle])
                    color: Theme.text
                    font.pixelSize: Theme.calloutSize
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                PlainText {
                    text: L10n.localizedFormat("Quillmark reads only new entries while it runs. Delivery uses your configured ntfy server; the public %@ service is not end-to-end encrypted.",
                                               [dashboard.model.publicNtfyHost])
                    color: Theme.secondary
                    font.pixelSize: Theme.captionSize
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    ConfirmationAlert {
        id: copyLinkConfirmation
        objectName: "copyLinkConfirmation"
        titleText: L10n.localized("Copy your private topic link?")
        message: L10n.localized("Anyone with this link can subscribe to and read your forwarded notifications, and can publish messages to the topic, until you rotate the secret topic.")
        actionText: L10n.localized("Copy link")
        onConfirmed: dashboard.model.copyTopicLink()
        onClosed: dashboard.showCopyLinkConfirmation = false
    }

    onShowCopyLinkConfirmationChanged: {
        if (showCopyLinkConfirmation && !copyLinkConfirmation.opened) {
            copyLinkConfirmation.open()
        }
    }
}
