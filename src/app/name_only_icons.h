#pragma once

#include <QFileIconProvider>

class QObject;

// Icons and type names of the entries a file dialog lists, from what a directory listing tells
// (the entry's kind and name) alone. Qt's own provider asks the MIME database, which opens and
// reads every file whose name does not settle its type, on the window's thread: a folder of
// thousands of dumps, or one on a slow share, would stall the window before the dialog answers.
class NameOnlyIcons final : public QFileIconProvider {
  public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

// A provider that lives as long as `owner` and outlives the children `owner` has now (the file
// system model that uses it, and so the thread that reads entries for that model).
NameOnlyIcons* nameOnlyIconsFor(QObject* owner);
