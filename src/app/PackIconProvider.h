#pragma once

#include <QQuickImageProvider>
#include <QString>

// The icons of pack files: "image://packicon/<extension>" draws, at the
// requested size, the themed icon that themedIconName names for the
// extension, or the window's ZIP archive icon when it names none.
class PackIconProvider final : public QQuickImageProvider {
public:
    PackIconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // For "smzip" in any case: the icon of the type that an installed
    // application declares for "*.smzip" in the shared MIME database (a
    // type the database has a file for, not the default one), its own icon
    // or else its generic icon, whichever the icon theme has first. Empty
    // for every other extension, and when no such type or icon exists.
    static QString themedIconName(const QString& extension);
};
