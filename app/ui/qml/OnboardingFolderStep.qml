import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// Step 1: read-only access to the one Notification Center folder, chosen by the user in the
// folder chooser; the exact path is shown so it can be found and copied.
ColumnLayout {
    id: folderStep

    required property Item onboarding
    readonly property ModelBridge model: onboarding.model

    spacing: 22

    OnboardingStepTitle {
        symbolName: "folder.badge.gearshape"
        text: L10n.localized("Allow one read-only folder")
    }

    PlainText {
        text: L10n.localized("macOS requires you to choose the folder yourself. Quillmark validates the exact location and stores a read-only security bookmark. It never asks for Full Disk Access.")
        color: Theme.secondary
        font.pixelSize: Theme.title3Size
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    CardStyle {
        Layout.fillWidth: true

        ColumnLayout {
            spacing: 10

            PlainText {
                text: L10n.localized("Choose exactly:")
                color: Theme.secondary
                font.pixelSize: Theme.captionSize
                font.weight: Theme.headlineWeight
            }
            Rectangle {
                radius: 8
                color: Theme.quaternaryFill
                implicitHeight: folderPath.implicitHeight + 24
                Layout.fillWidth: true

                PathText {
                    id: folderPath
                    objectName: "folderPath"
                    x: 12
                    y: 12
                    width: parent.width - 24
                    // Verbatim: a path, not a text of the string table.
                    path: folderStep.model.expectedNotificationFolderPath
                    persistentSelection: false
                    color: Theme.text
                    selectionColor: Theme.withOpacity(Theme.accent, 0.35)
                    selectedTextColor: Theme.text
                    font.pixelSize: Theme.calloutSize
                    font.family: "monospace"
                }
            }
            PushButton {
                objectName: "chooseFolderButton"
                large: true
                text: folderStep.model.hasNotificationFolderBookmark ? L10n.localized("Reauthorize folder…")
                                                                     : L10n.localized("Choose Notification Center folder…")
                symbolName: folderStep.model.hasNotificationFolderBookmark ? "checkmark.circle.fill" : "folder"
                onClicked: folderStep.model.authorizeNotificationFolder()
            }
        }
    }

    SymbolLabel {
        objectName: "folderSavedLabel"
        visible: folderStep.model.hasNotificationFolderBookmark
        symbolName: "checkmark.seal.fill"
        text: L10n.localized("Read-only access saved")
        color: Theme.green
        Layout.fillWidth: true
    }
}
