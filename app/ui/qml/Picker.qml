import QtQuick
import QtQuick.Controls
import Quillmark

// A picker (menu) whose rows show their titles as they stand: Fusion's own rows take an "&" for
// a mnemonic, so "Username & password" would read "Username _password".
ComboBox {
    id: picker

    implicitHeight: 26
    font.pixelSize: Theme.bodySize

    delegate: MenuItem {
        id: row
        objectName: "pickerRow" + index
        width: ListView.view.width
        text: picker.textRole ? (Array.isArray(picker.model) ? modelData[picker.textRole] : model[picker.textRole])
                              : modelData
        highlighted: picker.highlightedIndex === index
        hoverEnabled: picker.hoverEnabled
        Accessible.name: text
        contentItem: PlainText {
            text: row.text
            color: row.highlighted ? row.palette.highlightedText : row.palette.windowText
            font.pixelSize: Theme.bodySize
            font.weight: picker.currentIndex === row.index ? Font.DemiBold : Font.Normal
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
}
