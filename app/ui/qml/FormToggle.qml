import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// A form row with a title and a switch that shows `isOn`. Switching reports `switched` and then
// shows `isOn` again, so the switch always follows the model rather than the click.
FormRow {
    id: toggle

    property string title
    property bool isOn
    property alias switchEnabled: control.enabled
    property alias control: control
    signal switched(bool on)

    content: RowLayout {
        spacing: 12
        PlainText {
            text: toggle.title
            color: control.enabled ? Theme.text : Theme.tertiary
            font.pixelSize: Theme.bodySize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }
        ToggleSwitch {
            id: control
            objectName: toggle.objectName.length > 0 ? toggle.objectName + "Switch" : ""
            checked: toggle.isOn
            Accessible.name: toggle.title
            Layout.alignment: Qt.AlignVCenter
            onToggled: {
                toggle.switched(checked)
                checked = Qt.binding(function() { return toggle.isOn })
            }
        }
    }
}
