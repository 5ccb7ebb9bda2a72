pragma Singleton
import QtQuick

// The text styles as pixel sizes and the colours every view shares.
QtObject {
    id: theme

    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }

    // Text styles.
    readonly property int titleSize: 22
    readonly property int title2Size: 17
    readonly property int title3Size: 15
    readonly property int headlineSize: 13
    readonly property int bodySize: 13
    readonly property int calloutSize: 12
    readonly property int captionSize: 10
    readonly property int headlineWeight: Font.DemiBold

    // Fixed colours.
    readonly property color accent: Qt.rgba(0.08, 0.46, 0.48, 1)
    readonly property color brandGradientStart: Qt.rgba(0.08, 0.46, 0.48, 1)
    readonly property color brandGradientEnd: Qt.rgba(0.06, 0.29, 0.38, 1)
    readonly property color blue: "#007AFF"
    readonly property color green: "#34C759"
    readonly property color orange: "#FF9500"
    readonly property color red: "#FF3B30"

    // System colours derived from the desktop's palette, so a dark theme works.
    readonly property color windowBackground: palette.window
    readonly property color text: palette.windowText
    readonly property color secondary: withOpacity(palette.windowText, 0.55)
    readonly property color tertiary: withOpacity(palette.windowText, 0.30)
    readonly property color separator: withOpacity(palette.windowText, 0.18)
    readonly property color quaternaryFill: withOpacity(palette.windowText, 0.06)
    readonly property bool isDark: palette.window.hslLightness < 0.5
    // The corner radius of the desktop's popup windows.
    readonly property int panelRadius: 6
    // Push buttons and the panel's edge.
    readonly property color buttonFill: palette.button
    readonly property color buttonHovered: Qt.lighter(palette.button, 1.06)
    readonly property color buttonPressed: Qt.darker(palette.button, 1.12)
    readonly property color buttonEdge: palette.mid
    // The accent as the colour of symbols, links and selected titles: lifted on a dark window,
    // where the brand teal itself would not read.
    readonly property color accentText: isDark ? Qt.lighter(accent, 1.75) : accent
    readonly property color secondaryWindowBackground: isDark ? Qt.lighter(palette.window, 1.04)
                                                              : Qt.darker(palette.window, 1.04)

    function withOpacity(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity)
    }

    // An SVG path of a rounded rectangle at the origin.
    function roundedRectPath(w, h, r) {
        return "M " + r + " 0 H " + (w - r) + " A " + r + " " + r + " 0 0 1 " + w + " " + r
            + " V " + (h - r) + " A " + r + " " + r + " 0 0 1 " + (w - r) + " " + h
            + " H " + r + " A " + r + " " + r + " 0 0 1 0 " + (h - r)
            + " V " + r + " A " + r + " " + r + " 0 0 1 " + r + " 0 Z"
    }

    // The one colour per engine state ("stopped", "starting", "forwarding", "paused",
    // "needsPermission", "error").
    function stateColor(state) {
        switch (state) {
        case "starting": return blue
        case "forwarding": return green
        case "needsPermission":
        case "error": return orange
        default: return secondary
        }
    }
}
