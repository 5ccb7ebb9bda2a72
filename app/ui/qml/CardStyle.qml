import QtQuick
import QtQuick.Controls
import Quillmark

// The framed card look: the content with padding on every side over a rounded rectangle in the
// secondary window background with a faint outline.
//
//     CardStyle { Column { … } }
Control {
    id: card

    default property alias content: card.contentItem
    property real cornerRadius: 16

    padding: 18
    background: Rectangle {
        radius: card.cornerRadius
        color: Theme.secondaryWindowBackground
        border.width: 1
        border.color: Theme.withOpacity(Theme.separator, 0.55)
    }
}
