import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// The engine's live status, the folder access, the privacy-safe support report and the two
// destructive actions on local data, each behind a confirmation.
SettingsForm {
    id: pane

    required property ModelBridge model
    property bool showResetConfirmation: false
    property bool showClearConfirmation: false

    // One accessibility element per row: its label and its value.
    component StatusRow: LabeledRow {
        id: statusRow
        property string value
        property string accessibleLabel: title
        property string accessibleValue: value
        childrenAccessible: false
        Accessible.role: Accessible.StaticText
        Accessible.name: accessibleLabel + ", " + accessibleValue
        PlainText {
            objectName: "statusValue"
            text: statusRow.value
            color: Theme.secondary
            font.pixelSize: Theme.bodySize
            Accessible.ignored: true
        }
    }

    component DestructiveButton: PushButton { destructive: true }

    component Caption: PlainText {
        color: Theme.secondary
        font.pixelSize: Theme.captionSize
        wrapMode: Text.Wrap
    }

    FormSection {
        title: L10n.localized("Live status")

        StatusRow {
            objectName: "engineRow"
            title: L10n.localized("Engine")
            value: pane.model.statusTitle
        }
        StatusRow {
            objectName: "pendingRow"
            title: L10n.localized("Pending locally")
            // Bare digits on screen; the localized integer for screen readers.
            value: String(pane.model.pendingCount)
            accessibleValue: pane.model.localizedInteger(pane.model.pendingCount)
        }
        StatusRow {
            objectName: "forwardedRow"
            title: L10n.localized("Forwarded this session")
            value: String(pane.model.forwardedThisSession)
            accessibleValue: pane.model.localizedInteger(pane.model.forwardedThisSession)
        }
        StatusRow {
            objectName: "publicPublishesRow"
            title: L10n.localized("Public ntfy publishes (local 24h)")
            accessibleLabel: L10n.localized("Public ntfy publishes from this Mac in the last 24 hours")
            value: String(pane.model.publicNtfyPublishesLast24Hours)
            accessibleValue: pane.model.localizedInteger(pane.model.publicNtfyPublishesLast24Hours)
        }
        StatusRow {
            objectName: "lastCheckRow"
            title: L10n.localized("Last database check")
            value: pane.model.lastCheckedText
        }
        StatusRow {
            objectName: "lastDeliveryRow"
            title: L10n.localized("Last delivery")
            value: pane.model.lastDeliveredText
        }
        FormRow {
            objectName: "diagnosticWarning"
            visible: pane.model.hasDiagnosticMessage
            content: MessageLine {
                symbolName: "exclamationmark.triangle.fill"
                text: pane.model.diagnosticMessage
                pixelSize: Theme.bodySize
                color: Theme.orange
            }
        }
    }

    FormSection {
        title: L10n.localized("Access")

        LabeledRow {
            title: L10n.localized("Notification folder")
            PlainText {
                objectName: "folderAccessState"
                text: pane.model.hasNotificationFolderBookmark ? L10n.localized("Authorized read-only")
                                                               : L10n.localized("Not authorized")
                color: Theme.secondary
                font.pixelSize: Theme.bodySize
            }
        }
        FormRow {
            content: PathText {
                objectName: "expectedFolderPath"
                path: pane.model.expectedNotificationFolderPath
                color: Theme.secondary
                selectionColor: Theme.accent
                font.pixelSize: Theme.captionSize
                font.family: "monospace"
            }
        }
        FormRow {
            content: RowLayout {
                PushButton {
                    objectName: "diagnosticsReauthorizeButton"
                    text: L10n.localized("Reauthorize…")
                    onClicked: pane.model.authorizeNotificationFolder()
                }
                Item { Layout.fillWidth: true }
            }
        }
    }

    FormSection {
        title: L10n.localized("Support report")

        FormRow {
            content: RowLayout {
                PushButton {
                    objectName: "copyDiagnosticsButton"
                    text: L10n.localized("Copy privacy-safe diagnostics")
                    symbolName: "doc.on.doc"
                    onClicked: pane.model.copyDiagnostics()
                }
                Item { Layout.fillWidth: true }
            }
        }
        FormRow {
            content: Caption {
                text: L10n.localized("The copied report uses a fixed allowlist. It excludes notification titles and bodies, app identifiers, folder paths and bookmarks, ntfy endpoint and topic details, credentials, and raw errors.")
            }
        }
    }

    FormSection {
        title: L10n.localized("Local data")

        FormRow {
            content: RowLayout {
                DestructiveButton {
                    objectName: "clearQueueButton"
                    text: L10n.localized("Clear queued notification content…")
                    onClicked: pane.showClearConfirmation = true
                }
                Item { Layout.fillWidth: true }
            }
        }
        FormRow {
            content: RowLayout {
                DestructiveButton {
                    objectName: "resetSetupButton"
                    text: L10n.localized("Reset setup and local content…")
                    onClicked: pane.showResetConfirmation = true
                }
                Item { Layout.fillWidth: true }
            }
        }
        FormRow {
            content: Caption {
                text: L10n.localized("Diagnostics never record notification titles, bodies, the secret topic, or ntfy credentials. The durable queue exists only on this Mac and is removed by either action above.")
            }
        }
    }

    ConfirmationAlert {
        objectName: "clearConfirmation"
        visible: pane.showClearConfirmation
        destructive: true
        titleText: L10n.localized("Clear queued content?")
        message: L10n.localized("Waiting notifications will not be delivered. New notifications can still be forwarded.")
        actionText: L10n.localized("Clear queue")
        onConfirmed: pane.model.clearQueuedContent()
        onClosed: pane.showClearConfirmation = false
    }

    ConfirmationAlert {
        objectName: "resetConfirmation"
        visible: pane.showResetConfirmation
        destructive: true
        titleText: L10n.localized("Reset Quillmark setup?")
        message: L10n.localized("This removes the folder bookmark, settings, topic, ntfy credentials, and queued notifications.")
        actionText: L10n.localized("Reset setup")
        onConfirmed: pane.model.resetSetup()
        onClosed: pane.showResetConfirmation = false
    }
}
