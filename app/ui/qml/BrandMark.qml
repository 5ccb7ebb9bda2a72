import QtQuick
import QtQuick.Shapes
import Quillmark

// The application's tile: a teal gradient square with the bell symbol, casting a soft shadow.
Item {
    id: mark

    property real size: 50
    readonly property real cornerRadius: 0.28 * size
    readonly property real symbolSize: 0.42 * size

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    // The shadow: black at 14 % opacity, blur radius 10, 5 down. Stacked rounded squares growing
    // outwards approximate the blur and draw with every scene-graph backend.
    Repeater {
        model: 10
        Rectangle {
            required property int index
            readonly property real spread: index + 1
            x: -spread
            y: 5 - spread
            width: mark.size + 2 * spread
            height: mark.size + 2 * spread
            radius: mark.cornerRadius + spread
            color: Qt.rgba(0, 0, 0, 0.14 / 10)
        }
    }

    Shape {
        anchors.fill: parent
        // Drawn through a texture: the software scene graph does not clip a shape's own node, so
        // the tile would show above a scrolled view's edge.
        layer.enabled: true
        layer.smooth: true
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: mark.size; y2: mark.size
                GradientStop { position: 0; color: Theme.brandGradientStart }
                GradientStop { position: 1; color: Theme.brandGradientEnd }
            }
            PathSvg { path: Theme.roundedRectPath(mark.size, mark.size, mark.cornerRadius) }
        }
    }

    // The symbol's font size is 0.42 of the tile; like the system's symbols, the drawing spans
    // about 1.3 times its font size across (the waves), so the box it is drawn in is that wide.
    Symbol {
        anchors.centerIn: parent
        name: "bell.and.waves.left.and.right.fill"
        color: "white"
        size: mark.symbolSize * 1.3
    }
}
