import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// The settings window: the model's notice above a tab view of the five panes. The window is a
// fixed 650 × 520; the notice, while there is one, takes its height from the tabs.
Rectangle {
    id: root

    required property ModelBridge model

    implicitWidth: 650
    implicitHeight: 520
    width: 650
    height: 520
    color: Theme.windowBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        NoticeBanner {
            objectName: "settingsNotice"
            visible: root.model.hasNotice
            message: root.model.notice
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 14
            onDismiss: root.model.dismissNotice()
        }

        // The tab view: its bar and the chosen pane.
        ColumnLayout {
            objectName: "settingsTabView"
            spacing: 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            TabBar {
                id: tabs
                objectName: "settingsTabs"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                background: Item {}

                Repeater {
                    model: [
                        { title: L10n.localized("General"), symbol: "gearshape" },
                        { title: L10n.localized("Connection"), symbol: "antenna.radiowaves.left.and.right" },
                        { title: L10n.localized("Apps"), symbol: "square.grid.2x2" },
                        { title: L10n.localized("Diagnostics"), symbol: "stethoscope" },
                        { title: L10n.localized("About"), symbol: "info.circle" }
                    ]
                    TabButton {
                        id: tab
                        required property var modelData
                        required property int index
                        objectName: "settingsTab" + index
                        text: modelData.title
                        width: implicitWidth
                        implicitWidth: Math.max(78, label.implicitWidth + 20)
                        implicitHeight: 50
                        Accessible.name: text
                        contentItem: Column {
                            spacing: 3
                            Symbol {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: tab.modelData.symbol
                                color: tab.checked ? Theme.accentText : Theme.secondary
                                size: 20
                            }
                            PlainText {
                                id: label
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: tab.text
                                color: tab.checked ? Theme.accentText : Theme.text
                                font.pixelSize: Theme.calloutSize
                            }
                        }
                        background: Rectangle {
                            radius: 6
                            color: tab.checked ? Theme.quaternaryFill : "transparent"
                        }
                    }
                }
            }

            Divider { Layout.topMargin: 6 }

            StackLayout {
                objectName: "settingsPanes"
                currentIndex: tabs.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true

                GeneralSettingsView { objectName: "generalPane"; model: root.model }
                ConnectionSettingsView { objectName: "connectionPane"; model: root.model }
                AppRulesSettingsView { objectName: "appsPane"; model: root.model }
                DiagnosticsSettingsView { objectName: "diagnosticsPane"; model: root.model }
                AboutSettingsView { objectName: "aboutPane"; model: root.model }
            }
        }
    }
}
