// The searches of the data folder: the ones the user saved under a name, and the last one run,
// kept in the SQLite database SEARCHES beside the customer file (tables SEARCH and CRITERION),
// which any SQLite tool reads. The store keeps what it is given as texts; whether a search still
// fits the form is the form's to judge (app/form_query.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

// One field's criterion: the field's name in the customer file (COMMENTS for the memo), the
// match type by its name ("begins with"), the sample value and the upper limit of a range (or the
// phone's divisor) as plain text (app/customer_text.h).
struct SavedCriterion {
    std::string field, match, value, upper;
    bool operator==(const SavedCriterion&) const = default;
};

// A search: its name ("" for the last one run), the task chosen for it ("select", "unselect",
// "narrow", "edit") and its criteria in the form's order.
struct SavedSearch {
    std::string name, task;
    std::vector<SavedCriterion> criteria;
    bool operator==(const SavedSearch&) const = default;
};

// The name of the database in the working folder.
inline constexpr const char* SearchStoreName = "SEARCHES";

// Each returns false, with the reason in *error, when the database cannot be read or written.
// Saving replaces a search of the same name whole, in one transaction.
bool StoreSearch(const SavedSearch& search, std::string* error);
// The search of that name; none when there is no such search (and then *error is left empty).
std::optional<SavedSearch> LoadSearch(const std::string& name, std::string* error);
// The named searches, by name.
bool ListSearches(std::vector<SavedSearch>& out, std::string* error);
// False with a reason when `to` is taken or `from` is gone.
bool RenameSearch(const std::string& from, const std::string& to, std::string* error);
bool DeleteSearch(const std::string& name, std::string* error);
