.pragma library

// The window's fixed palette and text sizes: the look does not follow the
// desktop's theme.
var palette = {
    green: "#34c759",
    orange: "#ff9500",
    red: "#ff3b30",
    accent: "#0a72e0",
    secondary: "#6e6e73",
    label: "#1d1d1f",
    separator: "#d9d9de",
    sidebar: "#f1f1f4",
    background: "#ffffff",
    textBackground: "#ffffff",
    selection: "#d6e6fb",
    control: "#f5f5f7",
    onAccent: "#ffffff",        // text and marks on the accent colour
    button: "#ffffff",          // a push button's face
    buttonDown: "#e2e2e7",      // ... while pressed
    buttonBorder: "#c8c8ce",
    tickBox: "#ffffff",         // an unticked tick box
    tickBorder: "#a8a8ae",
    focusRing: "#800a72e0"      // the keyboard focus ring: the accent at half strength
}

// The secondary grey at an opacity: rules, tracks and the idle dot.
function faint(alpha) {
    return Qt.rgba(0.43, 0.43, 0.45, alpha)
}

// Margins: `inset` at the sides of headers, sections and their rows;
// `bar` at the sides of the bottom bars, footers and pack rows; `top`
// above the headers and `under` below them; `footer` above and below a
// list's footer, `bottomBar` above and below the plan's bar; `sheet`
// around a sheet's content.
var space = { inset: 22, bar: 20, top: 20, under: 10, footer: 10, bottomBar: 12, sheet: 20 }

var size = { title2: 20, title3: 17, headline: 14, body: 13, callout: 12, caption: 11, caption2: 10 }

// A colour by the name the texts use: "green", "orange", "red",
// "secondary", "accent".
function color(name) {
    return palette[name] !== undefined ? palette[name] : palette.secondary
}

// The image of one of the window's symbols, drawn in the named colour.
function symbol(name, colorName) {
    return "image://symbol/" + name + "?color=" + encodeURIComponent(color(colorName))
}

// The icon of a pack file for its extension (without the dot, any case):
// the desktop's icon for the type an installed application declares for
// ".smzip" when there is one, else the ZIP archive icon, which every other
// extension, "rar" and "7z" included, gets too.
function packIcon(ext) {
    return "image://packicon/" + encodeURIComponent(ext)
}

// The icon of a folder.
var folderIcon = "qrc:/kelvane/views/symbols/group.folder.svg"
