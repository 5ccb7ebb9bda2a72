import QtQuick
import QtQuick.Layouts
import Quillmark

// Step 2: how much of each notification leaves the computer, one card per privacy mode.
ColumnLayout {
    id: privacyStep

    required property Item onboarding
    readonly property ModelBridge model: onboarding.model

    spacing: 22

    OnboardingStepTitle {
        symbolName: "hand.raised.fill"
        text: L10n.localized("Choose what leaves your Mac")
    }

    PlainText {
        text: L10n.localized("This applies before messages enter the local delivery queue or are sent to ntfy. You can change it later.")
        color: Theme.secondary
        font.pixelSize: Theme.title3Size
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    ColumnLayout {
        spacing: 10
        Layout.fillWidth: true

        Repeater {
            model: privacyStep.model.privacyModes

            PrivacyModeCard {
                required property var modelData
                objectName: "modeCard-" + modelData.mode
                mode: modelData.mode
                title: modelData.title
                detail: modelData.detail
                selected: privacyStep.model.privacyMode === modelData.mode
                Layout.fillWidth: true
                onClicked: privacyStep.model.setPrivacyMode(mode)
            }
        }
    }
}
