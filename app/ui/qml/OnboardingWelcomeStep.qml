import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// Step 0: what Quillmark does, and the privacy note on the default delivery that the user must
// acknowledge before going on.
ColumnLayout {
    id: welcome

    required property Item onboarding
    readonly property ModelBridge model: onboarding.model

    spacing: 22

    BrandMark { size: 72 }

    ColumnLayout {
        spacing: 8
        Layout.fillWidth: true

        PlainText {
            objectName: "welcomeHeading"
            text: L10n.localized("Your Mac notifications, on your iPhone")
            color: Theme.text
            font.pixelSize: 30
            font.bold: true
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        PlainText {
            objectName: "welcomeDescription"
            text: L10n.localized("Quillmark watches for new Notification Center entries and forwards the ones you choose while your Mac is awake and online.")
            color: Theme.secondary
            font.pixelSize: Theme.title3Size
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    ColumnLayout {
        spacing: 12
        Layout.fillWidth: true

        SymbolLabel {
            symbolName: "lock.shield"
            text: L10n.localized("Read-only access to one Notification Center folder")
            pixelSize: Theme.calloutSize
            Layout.fillWidth: true
        }
        SymbolLabel {
            symbolName: "hand.raised"
            text: L10n.localized("Privacy modes and per-app blocking")
            pixelSize: Theme.calloutSize
            Layout.fillWidth: true
        }
        SymbolLabel {
            symbolName: "person.crop.circle.badge.xmark"
            text: L10n.localized("No Quillmark account and no product analytics in this release")
            pixelSize: Theme.calloutSize
            Layout.fillWidth: true
        }
    }

    CardStyle {
        objectName: "privacyNoteCard"
        Layout.fillWidth: true

        ColumnLayout {
            spacing: 10

            SymbolLabel {
                symbolName: "exclamationmark.triangle.fill"
                text: L10n.localized("Important privacy note")
                color: Theme.orange
                pixelSize: Theme.headlineSize
                weight: Theme.headlineWeight
                Layout.fillWidth: true
            }
            PlainText {
                objectName: "privacyNote"
                // The public host is the one setting the default endpoint names.
                text: L10n.localizedFormat("The default setup sends your selected notification text through %@, a third-party service. Public ntfy messages are not end-to-end encrypted, are typically cached for about 12 hours, and anyone who obtains your secret topic link can read messages sent to it. You can use a private ntfy server instead.",
                                           [welcome.model.publicNtfyHost])
                color: Theme.text
                font.pixelSize: Theme.calloutSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            CheckBox {
                objectName: "understandsDeliveryCheckBox"
                text: L10n.localized("I understand how the default ntfy delivery works")
                font.pixelSize: Theme.bodySize
                padding: 0
                checked: welcome.onboarding.understandsDelivery
                Accessible.name: text
                onToggled: {
                    welcome.onboarding.understandsDelivery = checked
                    checked = Qt.binding(() => welcome.onboarding.understandsDelivery)
                }
            }
        }
    }
}
