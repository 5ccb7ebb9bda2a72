import QtQuick
import Quillmark

// The main window's content: onboarding until setup is complete, then the dashboard, switched in
// place whenever the preferences change.
Item {
    id: root

    required property ModelBridge model
    readonly property string screenFile: model.onboardingComplete ? "DashboardView.qml" : "OnboardingView.qml"
    // The smallest size the screen shown can be laid out in.
    readonly property size minimumSize: screen.item && screen.item.minimumSize !== undefined ? screen.item.minimumSize
                                                                                           : Qt.size(0, 0)

    implicitWidth: 760
    implicitHeight: 700

    function showScreen() {
        if (String(screen.source).endsWith("/" + screenFile)) {
            return
        }
        screen.setSource(screenFile, { model: root.model })
    }

    Loader {
        id: screen
        objectName: "rootScreen"
        anchors.fill: parent
    }

    onScreenFileChanged: showScreen()
    Component.onCompleted: showScreen()
}
