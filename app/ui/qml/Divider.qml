import QtQuick
import QtQuick.Layouts
import Quillmark

Rectangle {
    implicitHeight: 1
    Layout.fillWidth: true
    color: Theme.separator
}
