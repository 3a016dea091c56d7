/*
 * Draws a named SVG symbol in a requested colour into an image for Qt Quick. requestImage splits
 * the id into name and query, has tinted load and recolour the SVG text, and renders the result.
 */
#include "app/SymbolProvider.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

#include "views/Views.h"

SymbolProvider::SymbolProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QByteArray SymbolProvider::tinted(const QString& name, const QColor& color) {
    // Keeps the name to a single file name without folders.
    if (name.contains('/')) return {};
    QFile file(Views::symbolPath(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    // Replaced in the text before parsing, so each "currentColor" takes the colour.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return svg;
}

QImage SymbolProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const auto question = id.indexOf('?');
    const QString name = question < 0 ? id : id.left(question);
    const QUrlQuery query(question < 0 ? QString() : id.mid(question + 1));
    QColor color(query.queryItemValue("color", QUrl::FullyDecoded));
    if (!color.isValid()) color = Qt::black;

    // A request without a usable size gets 24 by 24.
    const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(tinted(name, color));
    // An unknown name gives empty data, so the image stays transparent at the target size.
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    if (size) *size = target;
    return image;
}
