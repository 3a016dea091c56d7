/*
 * Draws the icon of a pack file for QML's image requests. The extension in the request is first
 * turned into the name of a themed icon, which needs an installed MIME type and a matching icon in
 * the theme. If either is missing, the name is empty and the archive symbol is drawn from its SVG
 * instead.
 */
#include "app/PackIconProvider.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

#include "views/Views.h"

namespace {

// A type read from a package that update-mime-database compiled (it writes
// one file per type), as opposed to one that no installed package declares.
bool installed(const QMimeType& type) {
    return type.isValid() && !type.isDefault() &&
           !QStandardPaths::locate(QStandardPaths::GenericDataLocation, "mime/" + type.name() + ".xml").isEmpty();
}

QImage drawn(const QString& iconName, const QSize& target) {
    // A theme may hold only smaller pictures than asked for, and QIcon does not enlarge them, so
    // the result is scaled to the exact size.
    if (!iconName.isEmpty()) return QIcon::fromTheme(iconName).pixmap(target).toImage().scaled(target);
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the SVG is painted over it.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(Views::symbolPath("archive.zip"));
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

}  // namespace

PackIconProvider::PackIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString PackIconProvider::themedIconName(const QString& extension) {
    if (extension.toLower() != "smzip") return {};
    for (const QMimeType& type : QMimeDatabase().mimeTypesForFileName("pack.smzip")) {
        if (!installed(type)) continue;
        for (const QString& name : {type.iconName(), type.genericIconName()})
            if (QIcon::hasThemeIcon(name)) return name;
    }
    return {};
}

QImage PackIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(64, 64);
    if (size) *size = target;
    return drawn(themedIconName(id), target);
}
