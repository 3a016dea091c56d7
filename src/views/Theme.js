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
// around the documents sheet's content; `helpSheet` around the help
// sheet's; `dropFrame` between the content area's edge and the empty
// Add a Pack view's dashed frame, `dropHighlight` between it and the drop
// highlight; `message` around a message's stack; `listRow` at the sides of
// a library row, `sidebarRow` at the sides of a sidebar tab and a document
// row, `sidebarFooter` at the sides of the sidebar's footer.
var space = { inset: 22, bar: 20, top: 20, under: 10, footer: 10, bottomBar: 12, sheet: 20,
              helpSheet: 24, dropFrame: 24, dropHighlight: 8, message: 30,
              listRow: 12, sidebarRow: 8, sidebarFooter: 14 }

// The gaps between the children of a stack, smallest to largest: `hairline`
// between a name and its caption, `tight` between lines of a row, `line`
// between a title and its text, `small` under a header's title, `text`
// between words and the mark beside them, `item` between the items of a
// row, `wide` between a bar's parts, `group` between buttons and a row's
// columns, `part` between the parts of a view.
var gap = { hairline: 1, tight: 2, line: 3, small: 4, text: 6, item: 8, wide: 10, group: 12, part: 14 }

// Padding inside controls and rows: `button` and `capsule` around a push
// or a capsule button's title (`h` left and right, `v` above and below);
// `tick` above and below a plan group's tick box; `listRow` inside a
// library row's highlight; `packRow` above and below an online pack row;
// `tabRow` at the sides of a sidebar tab's content; `sidebarSection` before
// and under the sidebar's section title; `section` above and below a list's
// section header; `nested` before the lines under a disclosure; `popover`
// around the licence popover's content; `document` around the shown
// document's text.
var pad = {
    button: { h: 14, v: 6 },
    capsule: { h: 14, v: 4 },
    tick: 2,
    listRow: { h: 10, v: 3 },
    packRow: 5,
    tabRow: 10,
    sidebarSection: { left: 18, bottom: 4 },
    section: { top: 12, bottom: 2 },
    nested: 16,
    popover: 16,
    document: 12
}

// Corner radii: `control` of push buttons, rows and tabs; `tick` of a tick
// box (and a focus ring's default); `link` round a link or disclosure's
// focus ring; `tool` round an icon button's focus ring; `stopMark` of the
// progress ring's stop square; `dropFrame` of the dashed drop frame and
// `dropHighlight` of the drop highlight.
var radius = { control: 6, tick: 4, link: 3, tool: 5, stopMark: 1.5, dropFrame: 14, dropHighlight: 12 }

// The keyboard focus ring: how far it stands outside the control's shape
// and how wide it is drawn.
var focusRing = { outset: 3, width: 3 }

// The opacity of a control, its title and its marks while it is disabled.
var disabledOpacity = 0.4

// A coloured face while it is pressed.
function pressed(color) {
    return Qt.darker(color, 1.15)
}

// The help sheet: its width, its symbol column and the gap between that
// column and a row's text.
var help = { width: 560, symbolColumn: 26, gap: 12 }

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
