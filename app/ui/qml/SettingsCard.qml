import Quillmark

// The card look with less room than CardStyle.
CardStyle {
    padding: 16
    cornerRadius: 14
}
