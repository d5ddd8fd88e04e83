#include "app/form_parts.h"

#include "app/radio_group.h"

#include <QGroupBox>

namespace form_parts {

RadioGroup* radioGroup(QWidget* parent, const char* name, const QString& caption,
                       const QStringList& items, const Geometry& geometry, int columns) {
    auto* group = placed(new RadioGroup(caption, parent), name, geometry);
    group->setItems(items);
    group->setColumns(columns);
    group->setItemIndex(0);
    return group;
}

QGroupBox* groupBox(QWidget* parent, const char* name, const QString& caption,
                    const Geometry& geometry) {
    return placed(new QGroupBox(caption, parent), name, geometry);
}

LabeledEdit* labeledEdit(QWidget* parent, const char* name, const QString& text,
                         const QString& label, LabeledEdit::LabelPosition side,
                         const Geometry& geometry, int maxTyped) {
    auto* edit = new LabeledEdit(parent);
    edit->setLabelPosition(side);
    edit->setLabelText(label);
    edit->setText(text);
    edit->setMaxTypedLength(maxTyped);
    return placed(edit, name, geometry);
}

QStringList toStrings(const std::vector<std::string_view>& items) {
    QStringList list;
    for (std::string_view item : items) {
        list << QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
    }
    return list;
}

} // namespace form_parts
