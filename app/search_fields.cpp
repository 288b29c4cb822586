// The form's search fields, the names of match types and tasks, and searches in words
// (app/search_fields.h).
#include "app/search_fields.h"

#include <cstring>

#include "app/customer_text.h"
#include "app/program.h"
#include "app/qbe_dialogs.h"
#include "runtime/core/picture.h"

namespace {

// IGNOREFIELD has no name: a saved search keeps only the fields it searches on.
constexpr std::string_view MatchNames[qbe::MATCHTYPES] = {"",
                                                          "equals",
                                                          "does not equal",
                                                          "more than",
                                                          "less than",
                                                          "more than or equal to",
                                                          "less than or equal to",
                                                          "inside range",
                                                          "outside range",
                                                          "begins with",
                                                          "ends with",
                                                          "contains",
                                                          "does not contain",
                                                          "in the month of",
                                                          "on the day of",
                                                          "in the year of",
                                                          "on the month and day of",
                                                          "in the year and month of"};

struct TaskRow {
    uint8_t task;
    std::string_view name;
};
// TaskName and TaskNamed both read this table. The names are what saved searches hold, so after a
// change of wording here TaskNamed returns -1 for the old ones.
constexpr TaskRow Tasks[] = {
    {TASK_SELECT, "select"}, {TASK_UNSELECT, "unselect"}, {TASK_NARROW, "narrow"}, {TASK_EDIT, "edit"}};

// A value as the form shows it: through the field's picture, a check box as checked or not,
// an empty text as blank.
std::string ValueInWords(const SearchField& s, const std::string& value) {
    // Comes before the test for empty text, so a check box value other than "1" or "0" is told as
    // it is, even an empty one.
    if (s.kind == qbe::CHECK) return value == "1" ? "checked" : value == "0" ? "not checked" : value;
    if (value.empty()) return "(blank)";
    // The memo has no picture and returns here; its index, rt::Row::memo, must not be used on the
    // field list below.
    if (!s.picture) return value;
    const rt::Field& f = CUSTOMER.def().fields[std::size_t(FieldIndex(s))];
    // The picture formats a record field, not a text, so the value is first set into an empty
    // record of its own. The form's record buffer is left alone.
    CustomerRecord scratch{};
    if (!SetFieldText(f, reinterpret_cast<char*>(&scratch), value)) return value;
    std::string shown = rt::Picture::parse(s.picture)->format(rt::field_var(&scratch, f));
    // A picture can pad on the left, as n14.2 does with "1,000.00", so leading blanks are dropped.
    // If only blanks come out, the stored value is told instead.
    std::size_t first = shown.find_first_not_of(' ');
    return first == std::string::npos ? value : std::string(rt::clip(std::string_view(shown).substr(first)));
}

}  // namespace

const SearchField* SearchFieldOf(int control) {
    for (const SearchField& s : SearchFields)
        if (s.control == control) return &s;
    return nullptr;
}

const SearchField* SearchFieldNamed(std::string_view name) {
    // The memo's row has a null field, which must be swapped for MemoFieldName before the
    // comparison, as a string_view cannot be made from null.
    for (const SearchField& s : SearchFields)
        if (name == (s.field ? s.field : MemoFieldName)) return &s;
    return nullptr;
}

int FieldIndex(const SearchField& s) {
    const auto& fields = CUSTOMER.def().fields;
    // Must come before the loop: strcmp cannot take the memo's null name.
    if (!s.field) return rt::Row::memo;
    for (std::size_t n = 0; n < fields.size(); ++n)
        if (std::strcmp(fields[n].name, s.field) == 0) return int(n);
    return -1;
}

std::string_view MatchName(int16_t type) {
    return type > 0 && type < qbe::MATCHTYPES ? MatchNames[type] : std::string_view();
}

int16_t MatchNamed(std::string_view name) {
    // Starts at 1 because entry 0 is the empty name; an empty text thus gives -1 and not
    // IGNOREFIELD.
    for (int16_t t = 1; t < qbe::MATCHTYPES; ++t)
        if (MatchNames[t] == name) return t;
    return -1;
}

std::string_view TaskName(uint8_t task) {
    for (const TaskRow& t : Tasks)
        if (t.task == task) return t.name;
    return {};
}

// Returns int rather than uint8_t, so that -1 differs from each task.
int TaskNamed(std::string_view name) {
    for (const TaskRow& t : Tasks)
        if (t.name == name) return t.task;
    return -1;
}

std::string CriteriaInWords(const SavedSearch& search) {
    std::string out;
    for (const SavedCriterion& c : search.criteria) {
        if (!out.empty()) out += "; ";
        const SearchField* s = SearchFieldNamed(c.field);
        int16_t type = MatchNamed(c.match);
        // A field or match type the form does not know is told with its stored words, so the
        // criterion still shows in the list.
        if (!s || type < 0) {
            out += c.field + " " + c.match + " " + c.value;
            continue;
        }
        out += std::string(s->label) + " " + c.match + " " + ValueInWords(*s, c.value);
        // Only ranges tell their upper value: ZIP "inside range" with 10000 and 19999 becomes "Zip
        // inside range 10000 to 19999". The phone's divisor, also kept in upper, is left out
        // because IsRange is asked here and not HasUpper.
        if (IsRange(type)) out += " to " + ValueInWords(*s, c.upper);
    }
    return out;
}
