import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// Step 3: subscribing the phone to the secret topic. The QR code and the link stay hidden until
// the user confirms the reveal, and can be hidden again.
ColumnLayout {
    id: subscribeStep

    required property Item onboarding
    readonly property ModelBridge model: onboarding.model
    readonly property bool revealed: onboarding.isSubscriptionSecretRevealed
    readonly property string link: model.topicSubscriptionURL
    readonly property bool hasLink: link.length > 0

    spacing: 20

    OnboardingStepTitle {
        symbolName: "iphone.gen3"
        text: L10n.localized("Subscribe your iPhone")
    }

    PlainText {
        text: L10n.localized("Install the free ntfy app on your iPhone, add a subscription, then use this private topic link.")
        color: Theme.secondary
        font.pixelSize: Theme.title3Size
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    CardStyle {
        objectName: "subscribeCard"
        Layout.fillWidth: true

        Item {
            implicitHeight: subscribeStep.revealed ? revealedRow.implicitHeight : hiddenRow.implicitHeight

            RowLayout {
                id: hiddenRow
                objectName: "hiddenRow"
                visible: !subscribeStep.revealed
                width: parent.width
                spacing: 18

                Item {
                    implicitWidth: 58
                    implicitHeight: 34
                    Layout.alignment: Qt.AlignVCenter
                    Accessible.ignored: true
                    Symbol {
                        anchors.centerIn: parent
                        name: "eye.slash.fill"
                        color: Theme.secondary
                        size: 34
                    }
                }
                ColumnLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter

                    PlainText {
                        text: L10n.localized("Private topic link hidden")
                        color: Theme.text
                        font.pixelSize: Theme.headlineSize
                        font.weight: Theme.headlineWeight
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    PlainText {
                        text: L10n.localized("Reveal it only when you are ready to subscribe your iPhone.")
                        color: Theme.secondary
                        font.pixelSize: Theme.calloutSize
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    PushButton {
                        objectName: "revealButton"
                        text: L10n.localized("Reveal QR code and link…")
                        Accessible.description: subscribeStep.onboarding.warningText
                        onClicked: subscribeStep.onboarding.showSubscriptionRevealConfirmation = true
                    }
                }
            }

            RowLayout {
                id: revealedRow
                objectName: "revealedRow"
                visible: subscribeStep.revealed
                width: parent.width
                spacing: 26

                // Made only while revealed, so nothing of the topic exists on screen before.
                Loader {
                    objectName: "qrCodeLoader"
                    active: subscribeStep.revealed && subscribeStep.hasLink
                    visible: active
                    Layout.alignment: Qt.AlignTop
                    sourceComponent: QRCodeView {
                        objectName: "subscriptionQRCode"
                        size: 166
                        value: subscribeStep.link
                    }
                }
                ColumnLayout {
                    spacing: 14
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop

                    InstructionRow { number: 1; text: L10n.localized("Install and open ntfy on your iPhone.") }
                    InstructionRow { number: 2; text: L10n.localized("Tap + and add a subscription.") }
                    InstructionRow { number: 3; text: L10n.localized("Scan this code or paste the link below.") }
                    PushButton {
                        objectName: "copyLinkButton"
                        text: L10n.localized("Copy private link")
                        Accessible.description: subscribeStep.onboarding.warningText
                        onClicked: subscribeStep.model.copyTopicLink()
                    }
                    PushButton {
                        objectName: "hideLinkButton"
                        text: L10n.localized("Hide link")
                        Accessible.description: L10n.localized("Hides the QR code and full topic link.")
                        onClicked: subscribeStep.onboarding.isSubscriptionSecretRevealed = false
                    }
                }
            }
        }
    }

    // The link itself, selectable, at most two lines; an ellipsis marks a cut.
    Loader {
        objectName: "subscriptionLinkLoader"
        active: subscribeStep.revealed && subscribeStep.hasLink
        visible: active
        Layout.fillWidth: true
        sourceComponent: Item {
            id: linkBox
            objectName: "subscriptionLink"
            readonly property real lineHeight: linkText.lineCount > 0 ? linkText.contentHeight / linkText.lineCount : 0
            readonly property bool truncated: linkText.lineCount > 2
            readonly property alias shownText: linkText.text
            implicitHeight: Math.min(linkText.lineCount, 2) * lineHeight
            clip: true
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.localized("Private ntfy subscription link") + ", " + linkText.text

            TextEdit {
                id: linkText
                objectName: "subscriptionLinkText"
                width: linkBox.width
                // Verbatim, never looked up.
                text: subscribeStep.link
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: Theme.secondary
                selectionColor: Theme.withOpacity(Theme.accent, 0.35)
                selectedTextColor: Theme.text
                font.pixelSize: Theme.captionSize
                font.family: "monospace"
                Accessible.ignored: true
            }
            Rectangle {
                objectName: "subscriptionLinkEllipsis"
                visible: linkBox.truncated
                anchors.right: parent.right
                y: linkBox.lineHeight
                width: ellipsis.implicitWidth + 4
                height: linkBox.lineHeight
                color: Theme.windowBackground
                PlainText {
                    id: ellipsis
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "…"
                    color: Theme.secondary
                    font: linkText.font
                }
            }
        }
    }

    SymbolLabel {
        objectName: "linkWarning"
        symbolName: "key.fill"
        text: subscribeStep.onboarding.warningText
        color: Theme.secondary
        pixelSize: Theme.calloutSize
        Layout.fillWidth: true
    }
}
