#pragma once

// The builders the window lays out its controls with, shared by the form and its page table.

#include "app/labeled_edit.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <string_view>
#include <vector>

class QGroupBox;
class QWidget;
class RadioGroup;

namespace form_parts {

// Geometry in pixels, relative to the parent's client area.
struct Geometry {
    int left, top, width, height;
    QRect rect() const { return {left, top, width, height}; }
};

// `widget` with its object name and place.
template <typename W> W* placed(W* widget, const char* name, const Geometry& geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry.rect());
    return widget;
}

// A radio group with `items`, the first of them selected.
RadioGroup* radioGroup(QWidget* parent, const char* name, const QString& caption,
                       const QStringList& items, const Geometry& geometry, int columns = 1);

QGroupBox* groupBox(QWidget* parent, const char* name, const QString& caption,
                    const Geometry& geometry);

LabeledEdit* labeledEdit(QWidget* parent, const char* name, const QString& text,
                         const QString& label, LabeledEdit::LabelPosition side,
                         const Geometry& geometry, int maxTyped);

QStringList toStrings(const std::vector<std::string_view>& items);

} // namespace form_parts
