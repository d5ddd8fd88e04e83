#include "app/path_list.h"

#include <QDir>
#include <QFileInfo>

void addPaths(QListWidget* list, const QStringList& paths, bool fullPaths) {
    for (const QString& path : paths) {
        auto* item = new QListWidgetItem(
            fullPaths ? QDir::toNativeSeparators(path) : QFileInfo(path).fileName(), list);
        item->setData(Qt::UserRole, path);
        if (!fullPaths) {
            item->setToolTip(path);
        }
    }
}

QStringList listedPaths(const QListWidget* list) {
    QStringList paths;
    for (int k = 0; k < list->count(); ++k) {
        paths << list->item(k)->data(Qt::UserRole).toString();
    }
    return paths;
}
