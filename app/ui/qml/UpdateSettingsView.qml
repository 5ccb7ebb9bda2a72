import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// The Software updates card: checks, downloads and opens releases on request only. It follows the
// model's update state and keeps none of its own; a control that does not apply is not shown.
CardStyle {
    id: card

    required property ModelBridge model

    readonly property string updateState: model.updateState
    readonly property string availability: model.updateAvailability
    readonly property bool busy: updateState === "checking" || updateState === "downloading"
    // The release the state names, as "version (build)" fills the texts.
    readonly property var release: [model.updateVersion, model.updateBuild]

    // The status row's label by state: its text, symbol and colour. notChecked and checking show
    // a plain text instead.
    readonly property var status: {
        switch (updateState) {
        case "result":
            switch (availability) {
            case "updateAvailable":
                return { text: L10n.localizedFormat("Quillmark %@ (%@) is available.", release),
                         symbol: "arrow.down.circle.fill", colour: Theme.blue }
            case "requiresNewerMacOS":
                return { text: L10n.localizedFormat("Quillmark %@ (%@) requires macOS %@ or later.",
                                                    release.concat([model.updateMinimumSystem])),
                         symbol: "desktopcomputer.trianglebadge.exclamationmark", colour: Theme.orange }
            default:
                return { text: L10n.localized("No newer update is available."),
                         symbol: "checkmark.circle.fill", colour: Theme.green }
            }
        case "downloading":
            return { text: L10n.localizedFormat("Downloading and verifying Quillmark %@ (%@)…", release),
                     symbol: "arrow.down.circle", colour: Theme.blue }
        case "ready":
            return { text: L10n.localizedFormat("Quillmark %@ (%@) was downloaded and verified.", release),
                     symbol: "checkmark.shield.fill", colour: Theme.green }
        case "downloadFailed":
            return { text: L10n.localized("The update failed download or security verification and was removed."),
                     symbol: "exclamationmark.shield.fill", colour: Theme.orange }
        case "failed":
            return { text: L10n.localized("Update information could not be verified. Check your connection and try again."),
                     symbol: "exclamationmark.triangle.fill", colour: Theme.orange }
        case "unavailable":
            return { text: L10n.localized("Update checks are unavailable because this build is not connected to the product site."),
                     symbol: "exclamationmark.triangle.fill", colour: Theme.orange }
        default:
            return null
        }
    }

    objectName: "updatesCard"

    ColumnLayout {
        spacing: 8

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            SymbolLabel {
                text: L10n.localized("Software updates")
                symbolName: "arrow.triangle.2.circlepath"
                pixelSize: Theme.headlineSize
                weight: Theme.headlineWeight
                isHeading: true
            }
            Item { Layout.fillWidth: true }
            RowLayout {
                visible: card.busy
                spacing: 8
                BusyIndicator {
                    objectName: "updateProgress"
                    // Fusion's indicator paints only after it starts while shown, so it starts
                    // when the card is shown (the window may open during a check).
                    running: card.busy && card.visible
                    implicitWidth: 16
                    implicitHeight: 16
                    padding: 0
                    Accessible.name: card.updateState === "downloading"
                                     ? L10n.localized("Downloading and verifying update")
                                     : L10n.localized("Checking for updates")
                }
                PushButton {
                    objectName: "cancelUpdateButton"
                    text: L10n.localized("Cancel")
                    onClicked: card.model.cancelUpdateOperation()
                }
            }
            PushButton {
                objectName: "checkUpdatesButton"
                visible: !card.busy && card.updateState !== "unavailable"
                text: card.updateState === "notChecked" ? L10n.localized("Check for Updates") : L10n.localized("Check Again")
                onClicked: card.model.checkForUpdates()
            }
        }

        PlainText {
            objectName: "updateStatusText"
            visible: card.status === null
            text: card.updateState === "checking" ? L10n.localized("Checking the Quillmark product site…")
                                            : L10n.localized("Check when you want to see whether a newer signed build is available.")
            color: Theme.secondary
            font.pixelSize: Theme.bodySize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        RowLayout {
            visible: card.status !== null
            spacing: 8
            Layout.fillWidth: true

            SymbolLabel {
                objectName: "updateStatusLabel"
                text: card.status ? card.status.text : ""
                symbolName: card.status ? card.status.symbol : ""
                color: card.status ? card.status.colour : Theme.secondary
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
            }
            PushButton {
                prominent: true
                objectName: "downloadUpdateButton"
                visible: card.updateState === "result" && card.availability === "updateAvailable"
                text: L10n.localized("Download and Verify…")
                onClicked: card.model.downloadUpdate()
            }
            PushButton {
                prominent: true
                objectName: "openUpdateButton"
                visible: card.updateState === "ready"
                text: L10n.localized("Open Downloaded DMG…")
                onClicked: card.model.openDownloadedUpdate()
            }
            PushButton {
                objectName: "retryDownloadButton"
                visible: card.updateState === "downloadFailed"
                text: L10n.localized("Try Download Again")
                Accessible.description: L10n.localizedFormat("Retries Quillmark %@ (%@).", card.release)
                onClicked: card.model.downloadUpdate()
            }
        }

        PlainText {
            objectName: "updatesFootnote"
            text: L10n.localized("Quillmark checks only when you ask. Before it lets you open an update, it verifies the exact published size and SHA-256, applies macOS quarantine, and validates the Developer ID signature against this app’s signing team. Installation remains manual.")
            color: Theme.secondary
            font.pixelSize: Theme.captionSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
