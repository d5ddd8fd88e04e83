#pragma once

// The window's pages, one row per word operation: the controls each page shows and how they
// become its job. The table is the one place that ties a page's widgets to its job code and
// operands; the items come from the job table (ops/job_table.h).

#include "app/form_parts.h"
#include "job/job_value.h"
#include "ops/words/job_table.h"

#include <QList>

#include <span>

class QWidget;
class RadioGroup;
class TForm1;

// A radio group of a page: the form's field that holds it, its name and place.
struct PageGroup {
    RadioGroup* TForm1::*field = nullptr; // nullptr: the page has no such group
    const char* name = nullptr;
    form_parts::Geometry geometry{};
    int columns = 1;
};

// A page's controls besides its radio groups (a data field, the shift count): how they are
// built, which of them take the focus, and how the job reads its operands from them.
struct PageData {
    void (*build)(TForm1& form, QWidget* sheet);
    QList<QWidget*> (*inputs)(const TForm1& form); // in tab order
    morvane::Operands (*read)(TForm1& form);
    bool first; // built and reached before the radio groups
};

struct FormPage {
    morvane::ops::Page page; // the tab's index, and the job code's high byte
    QWidget* TForm1::*sheet;
    const char* sheetName;
    PageGroup options;    // "Options"
    PageGroup mode;       // "Mode"; no field where the page has none
    const PageData* data; // nullptr where the page has only its radio groups
};

// Every page, in tab order.
std::span<const FormPage> formPages();
// The row of the tab at `index`; nullptr for an index that is no page.
const FormPage* findFormPage(int index);

// Adds the page's sheet to the form's tabs and builds its controls on it.
void createPage(TForm1& form, const FormPage& page);
// The page's inputs in tab order.
QList<QWidget*> pageTabChain(const TForm1& form, const FormPage& page);
// The job code and operands the page's controls select (the block is left empty). Replace's
// data fields take their normal form first, as when they are left.
morvane::WordJob pageJob(TForm1& form, const FormPage& page);
