// The fields the customer form searches on, with the words that name them and their criteria:
// the table query mode and the saved searches share, the names of match types and tasks a saved
// search is kept under, and a search told in words ("Last Name begins with SMI; Sales more than
// 1,000.00").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/controls.h"
#include "app/search_store.h"
#include "v_qbe/v_qbe.h"

// A search field of the form: its control, its record field (none for the memo), its kind, what
// the words call it, and the picture its values are told in (none: as stored).
struct SearchField {
    int control;
    const char* field;
    uint8_t kind;
    const char* label;
    const char* picture = nullptr;
};

inline constexpr SearchField SearchFields[] = {
    {UPDATECUSTOMER_FORMWINDOW::CUS_LNAME, "LNAME", qbe::STRING, "Last Name"},
    {UPDATECUSTOMER_FORMWINDOW::CUS_FNAME, "FNAME", qbe::STRING, "First Name"},
    {UPDATECUSTOMER_FORMWINDOW::CUS_CITY, "CITY", qbe::STRING, "City"},
    {UPDATECUSTOMER_FORMWINDOW::CUS_STATE, "STATE", qbe::STRING, "State"},
    {UPDATECUSTOMER_FORMWINDOW::CUS_ZIP, "ZIP", qbe::STRING, "Zip"},
    {UPDATECUSTOMER_FORMWINDOW::CUS_PHONE, "PHONE", qbe::PICTURE, "Phone", "p(<<<)###-####p"},
    {UPDATECUSTOMER_FORMWINDOW::CUS_BIRTHDAY, "BIRTHDAY", qbe::DATE, "Birthday"},
    {UPDATECUSTOMER_FORMWINDOW::CUS_SALES, "SALES", qbe::NUMBER, "Sales", "n14.2"},
    {UPDATECUSTOMER_FORMWINDOW::CUS_SEX, "SEX", qbe::OPTION, "Sex"},
    {UPDATECUSTOMER_FORMWINDOW::CUS_RETIRED, "RETIRED", qbe::CHECK, "Retired"},
    {UPDATECUSTOMER_FORMWINDOW::CUS_COMMENTS, nullptr, qbe::TEXT, "Comments"},
};

// The name a saved search gives the memo's field.
inline constexpr const char* MemoFieldName = "COMMENTS";

const SearchField* SearchFieldOf(int control);
const SearchField* SearchFieldNamed(std::string_view name);  // by field name, COMMENTS for the memo
// The field of the customer file a search field shows, numbered as a walk's row test numbers it
// (rt::Row::memo for the memo).
int FieldIndex(const SearchField& s);

inline bool IsRange(int16_t t) {
    return t == qbe::INSIDERANGE || t == qbe::OUTSIDERANGE;
}
// Whether a criterion of this kind and type carries an upper limit (or the phone's divisor).
inline bool HasUpper(uint8_t kind, int16_t t) {
    return IsRange(t) || (t == qbe::BEGINSWITH && kind == qbe::PICTURE);
}

// The name of a match type in a saved search and in words ("begins with"), and back (-1 for
// none); IGNOREFIELD has none.
std::string_view MatchName(int16_t type);
int16_t MatchNamed(std::string_view name);

// The task of a search by its name in a saved search ("select"), and back (-1 for none).
std::string_view TaskName(uint8_t task);
int TaskNamed(std::string_view name);

// "Last Name begins with SMI; Sales more than 1,000.00": each criterion in the saved order, its
// value told as the form shows it. A criterion that no longer fits the form is told as stored.
std::string CriteriaInWords(const SavedSearch& search);
