#pragma once

#include <QColor>
#include <QQuickImageProvider>

// The window's symbols: "image://symbol/<name>?color=<#rrggbb>" draws the
// SVG file <name>.svg of the views' resources, with "currentColor" taken as
// the given colour, at the requested size.
class SymbolProvider final : public QQuickImageProvider {
public:
    SymbolProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The SVG text of a symbol tinted with a colour; empty for an unknown name.
    static QByteArray tinted(const QString& name, const QColor& color);
};
