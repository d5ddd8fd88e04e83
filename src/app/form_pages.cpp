#include "app/form_pages.h"

#include "app/form1.h"
#include "app/labeled_edit.h"
#include "app/radio_group.h"
#include "job/fields.h"
#include "job/hex_text.h"
#include "job/job_code.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <array>

namespace {

namespace ops = morvane::ops;
namespace field = morvane::field;
using form_parts::Geometry;
using form_parts::groupBox;
using form_parts::labeledEdit;
using form_parts::placed;
using morvane::Operands;

constexpr Geometry kHalfLeft{5, 3, 165, 74};
constexpr Geometry kHalfRight{177, 3, 165, 74};
constexpr Geometry kWide{5, 3, 337, 73};
constexpr Geometry kLogicOptions{5, 3, 165, 73};
constexpr Geometry kLogicData{177, 3, 165, 73};
constexpr Geometry kData1{12, 28, 50, 21};
constexpr Geometry kShiftOptions{5, 3, 120, 74};
constexpr Geometry kShiftMode{132, 3, 120, 74};
constexpr Geometry kShiftBits{259, 3, 83, 74};
constexpr Geometry kBits{12, 29, 61, 21};
constexpr Geometry kData2{12, 17, 60, 21};
constexpr Geometry kData3{12, 44, 60, 21};

constexpr int kOneColumn = 1;
constexpr int kTwoColumns = 2;
// The group a page does not have (the Mode group of most pages).
constexpr PageGroup kNoGroup{nullptr, nullptr, {0, 0, 0, 0}, kOneColumn};

QString immediateData() {
    return QStringLiteral("Immediate Data");
}

std::uint32_t fieldValue(const LabeledEdit* field) {
    return static_cast<std::uint32_t>(morvane::hexTextValue(field->text().toStdString()));
}

void buildLogicData(TForm1& f, QWidget* sheet) {
    f.iGroup1 = groupBox(sheet, "iGroup1", immediateData(), kLogicData);
    f.iData1 = labeledEdit(f.iGroup1, "iData1", QStringLiteral("0"), QStringLiteral("(Hex)"),
                           LabeledEdit::LabelPosition::Right, kData1, field::kOperandTypedLength);
}

QList<QWidget*> logicInputs(const TForm1& f) {
    return {f.iData1};
}

Operands readLogicData(TForm1& f) {
    Operands operands;
    // The field's 32-bit value, of which the word operations take the low half.
    operands.data = static_cast<std::uint16_t>(fieldValue(f.iData1));
    return operands;
}

void buildShiftBits(TForm1& f, QWidget* sheet) {
    f.iGroup2 = groupBox(sheet, "iGroup2", QStringLiteral("Bits"), kShiftBits);
    f.iBits = placed(new QComboBox(f.iGroup2), "iBits", kBits);
    for (int n = ops::kMinShift; n <= ops::kMaxShift; ++n) {
        f.iBits->addItem(QString::number(n));
    }
    f.iBits->setCurrentIndex(0);
}

QList<QWidget*> shiftInputs(const TForm1& f) {
    return {f.iBits};
}

Operands readShiftBits(TForm1& f) {
    Operands operands;
    operands.shift = static_cast<unsigned>(f.iBits->currentIndex() + ops::kMinShift);
    return operands;
}

void buildReplaceData(TForm1& f, QWidget* sheet) {
    f.iGroup3 = groupBox(sheet, "iGroup3", immediateData(), kHalfRight);
    f.iData2 =
        labeledEdit(f.iGroup3, "iData2", QStringLiteral("0"), QStringLiteral("Old Data (Hex)"),
                    LabeledEdit::LabelPosition::Right, kData2, field::kValueTypedLength);
    f.iData3 =
        labeledEdit(f.iGroup3, "iData3", QStringLiteral("0"), QStringLiteral("New Data (Hex)"),
                    LabeledEdit::LabelPosition::Right, kData3, field::kValueTypedLength);
}

QList<QWidget*> replaceInputs(const TForm1& f) {
    return {f.iData2, f.iData3};
}

Operands readReplaceData(TForm1& f) {
    // The fields take the normal form of the selected mode, as when they are left.
    f.iData2->runLeaveHook();
    f.iData3->runLeaveHook();
    Operands operands;
    operands.oldValue = fieldValue(f.iData2);
    operands.newValue = fieldValue(f.iData3);
    return operands;
}

constexpr PageData kLogicPageData{buildLogicData, logicInputs, readLogicData, false};
constexpr PageData kShiftPageData{buildShiftBits, shiftInputs, readShiftBits, false};
constexpr PageData kReplacePageData{buildReplaceData, replaceInputs, readReplaceData, true};

constexpr std::array<FormPage, ops::kPageCount> kPages = {{
    {ops::kBit15,
     &TForm1::iTab1,
     "iTab1",
     {&TForm1::iJob1, "iJob1", kHalfLeft, kOneColumn},
     {&TForm1::iMode1, "iMode1", kHalfRight, kOneColumn},
     nullptr},
    {ops::kSwap,
     &TForm1::iTab2,
     "iTab2",
     {&TForm1::iJob2, "iJob2", kWide, kOneColumn},
     kNoGroup,
     nullptr},
    {ops::kNegate,
     &TForm1::iTab3,
     "iTab3",
     {&TForm1::iJob3, "iJob3", kWide, kTwoColumns},
     kNoGroup,
     nullptr},
    {ops::kReverse,
     &TForm1::iTab4,
     "iTab4",
     {&TForm1::iJob4, "iJob4", kWide, kTwoColumns},
     kNoGroup,
     nullptr},
    {ops::kLogic,
     &TForm1::iTab5,
     "iTab5",
     {&TForm1::iJob5, "iJob5", kLogicOptions, kOneColumn},
     kNoGroup,
     &kLogicPageData},
    {ops::kShift,
     &TForm1::iTab6,
     "iTab6",
     {&TForm1::iJob6, "iJob6", kShiftOptions, kOneColumn},
     {&TForm1::iMode2, "iMode2", kShiftMode, kOneColumn},
     &kShiftPageData},
    {ops::kReplace,
     &TForm1::iTab7,
     "iTab7",
     {&TForm1::iJob7, "iJob7", kHalfLeft, kOneColumn},
     kNoGroup,
     &kReplacePageData},
}};

QString pageCaption(int page) {
    const std::string_view caption = ops::pageCaptions()[static_cast<std::size_t>(page)];
    return QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
}

void buildGroup(TForm1& form, QWidget* sheet, const PageGroup& group, const QString& caption,
                const std::vector<std::string_view>& items) {
    if (group.field != nullptr) {
        form.*group.field =
            form_parts::radioGroup(sheet, group.name, caption, form_parts::toStrings(items),
                                   group.geometry, group.columns);
    }
}

void chainButtons(QList<QWidget*>& chain, const RadioGroup* group) {
    for (int i = 0; i < group->count(); ++i) {
        chain << group->button(i);
    }
}

} // namespace

std::span<const FormPage> formPages() {
    return kPages;
}

const FormPage* findFormPage(int index) {
    const auto it = std::find_if(kPages.begin(), kPages.end(),
                                 [index](const FormPage& page) { return page.page == index; });
    return it == kPages.end() ? nullptr : &*it;
}

void createPage(TForm1& form, const FormPage& page) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QString::fromLatin1(page.sheetName));
    form.iPages->addTab(sheet, pageCaption(page.page));
    form.*page.sheet = sheet;
    if (page.data != nullptr && page.data->first) {
        page.data->build(form, sheet);
    }
    buildGroup(form, sheet, page.options, QStringLiteral("Options"), ops::optionItems(page.page));
    buildGroup(form, sheet, page.mode, QStringLiteral("Mode"), ops::modeItems(page.page));
    if (page.data != nullptr && !page.data->first) {
        page.data->build(form, sheet);
    }
}

QList<QWidget*> pageTabChain(const TForm1& form, const FormPage& page) {
    QList<QWidget*> chain;
    if (page.data != nullptr && page.data->first) {
        chain << page.data->inputs(form);
    }
    chainButtons(chain, form.*page.options.field);
    if (page.mode.field != nullptr) {
        chainButtons(chain, form.*page.mode.field);
    }
    if (page.data != nullptr && !page.data->first) {
        chain << page.data->inputs(form);
    }
    return chain;
}

morvane::WordJob pageJob(TForm1& form, const FormPage& page) {
    const int option = (form.*page.options.field)->itemIndex();
    const int mode = page.mode.field != nullptr ? (form.*page.mode.field)->itemIndex() : 0;
    morvane::WordJob job;
    job.code = morvane::jobCode(page.page, ops::optionCode(page.page, option, mode));
    if (page.data != nullptr) {
        job.operands = page.data->read(form);
    }
    return job;
}
