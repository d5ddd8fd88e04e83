#include "app/name_only_icons.h"

#include <QFileInfo>
#include <QObject>

#include <memory>

namespace {

// Holds the provider as a child of its owner: children go in the order they came, so one made
// after the model goes after it.
class IconsHolder final : public QObject {
  public:
    explicit IconsHolder(QObject* owner) : QObject(owner) {}
    NameOnlyIcons icons;
};

} // namespace

QIcon NameOnlyIcons::icon(const QFileInfo& info) const {
    if (info.isRoot()) {
        return icon(QAbstractFileIconProvider::Drive);
    }
    return icon(info.isDir() ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
}

QString NameOnlyIcons::type(const QFileInfo& info) const {
    if (info.isRoot()) {
        return QStringLiteral("Drive");
    }
    if (info.isDir()) {
        return QStringLiteral("Folder");
    }
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
}

NameOnlyIcons* nameOnlyIconsFor(QObject* owner) {
    return &(new IconsHolder(owner))->icons;
}
