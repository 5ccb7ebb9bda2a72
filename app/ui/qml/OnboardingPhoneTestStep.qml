import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// Step 4: a private setup test to the phone, and the user's word that it arrived. Every test the
// server accepts must be confirmed anew.
ColumnLayout {
    id: testStep

    required property Item onboarding
    readonly property ModelBridge model: onboarding.model
    readonly property bool delivered: model.successfulPhoneTest

    spacing: 22

    OnboardingStepTitle {
        symbolName: "paperplane.fill"
        text: L10n.localized("Test the crossing")
    }

    CardStyle {
        objectName: "phoneTestCard"
        Layout.fillWidth: true

        ColumnLayout {
            spacing: 18

            Symbol {
                objectName: "phoneTestSymbol"
                name: testStep.delivered ? "checkmark.circle.fill" : "iphone.and.arrow.forward"
                color: testStep.delivered ? Theme.green : Theme.accentText
                size: 54
                Layout.alignment: Qt.AlignHCenter
            }
            PlainText {
                objectName: "phoneTestTitle"
                text: testStep.delivered ? L10n.localized("Test delivered")
                                         : L10n.localized("Ready to send a private setup test")
                color: Theme.text
                font.pixelSize: Theme.title2Size
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            PushButton {
                objectName: "sendTestButton"
                text: testStep.delivered ? L10n.localized("Send again") : L10n.localized("Send test to iPhone")
                symbolName: "paperplane"
                large: true
                busy: testStep.model.isSendingTest
                enabled: !busy
                Layout.alignment: Qt.AlignHCenter
                onClicked: testStep.model.sendOnboardingTest()
            }
            CheckBox {
                objectName: "confirmedArrivalCheckBox"
                visible: testStep.delivered || testStep.model.testSendAwaitingConfirmation
                text: L10n.localized("I saw the Quillmark test on my iPhone")
                font.pixelSize: Theme.bodySize
                padding: 0
                checked: testStep.onboarding.confirmedArrival
                Layout.alignment: Qt.AlignHCenter
                Accessible.name: text
                onToggled: {
                    testStep.onboarding.confirmedArrival = checked
                    checked = Qt.binding(() => testStep.onboarding.confirmedArrival)
                }
            }
        }
    }

    PlainText {
        text: L10n.localized("Quillmark forwards only notifications that arrive after forwarding starts; it does not upload your notification history.")
        color: Theme.secondary
        font.pixelSize: Theme.calloutSize
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
