#pragma once

// The lists of files the pages of more jobs hold (chips, reads, patches, a batch): each item
// shows a name and keeps its full path, so the list gives the paths back in its order.

#include <QListWidget>
#include <QString>
#include <QStringList>

// Adds `paths` to `list`, each shown by its file name (its path as the tip), or with `fullPaths`
// by its whole path.
void addPaths(QListWidget* list, const QStringList& paths, bool fullPaths = false);

// The paths of `list`, top to bottom.
QStringList listedPaths(const QListWidget* list);
