import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// One privacy mode as a card that the whole of it selects: the radio symbol, the mode's title
// and description, and on the recommended mode its badge.
AbstractButton {
    id: card

    property string mode
    property string title
    property string detail
    property bool selected: false
    readonly property bool recommended: mode === "titleOnly"

    padding: 14
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.RadioButton
    Accessible.name: title + ", " + detail
    Accessible.checkable: true
    Accessible.checked: selected

    contentItem: RowLayout {
        spacing: 14

        Symbol {
            objectName: "modeSymbol"
            name: card.selected ? "largecircle.fill.circle" : "circle"
            color: card.selected ? Theme.accentText : Theme.secondary
            size: Theme.title3Size
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            PlainText {
                objectName: "modeTitle"
                text: card.title
                color: Theme.text
                font.pixelSize: Theme.headlineSize
                font.weight: Theme.headlineWeight
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            PlainText {
                text: card.detail
                color: Theme.secondary
                font.pixelSize: Theme.calloutSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Rectangle {
            objectName: "recommendedBadge"
            visible: card.recommended
            implicitWidth: badgeText.implicitWidth + 16
            implicitHeight: badgeText.implicitHeight + 8
            radius: height / 2
            color: Theme.withOpacity(Theme.accent, 0.10)
            Layout.alignment: Qt.AlignVCenter
            PlainText {
                id: badgeText
                anchors.centerIn: parent
                text: L10n.localized("Recommended")
                color: Theme.accentText
                font.pixelSize: Theme.captionSize
                font.weight: Theme.headlineWeight
            }
        }
    }

    background: Rectangle {
        objectName: "modeCardBackground"
        radius: 12
        color: card.selected ? Theme.withOpacity(Theme.accent, 0.07) : "transparent"
        border.width: 1
        border.color: card.selected ? Theme.accent : Theme.withOpacity(Theme.secondary, 0.22)
    }
}
