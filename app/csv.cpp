// Customers as CSV (app/csv.h).
#include "app/csv.h"

#include "app/customer_text.h"

namespace {

// Compared with the first character only, so a sign or an @ further inside a text doesn't count as
// a formula.
constexpr std::string_view FormulaStarts = "=+-@\t\r";

void EndRow(std::string& out) {
    out += "\r\n";
}

}  // namespace

void AppendCsvField(std::string& out, std::string_view utf8, bool text) {
    // Only texts are tested: the number -5 goes out as -5, while the text -5 becomes "'-5" with
    // its double quotes.
    bool formula = text && !utf8.empty() && FormulaStarts.find(utf8.front()) != std::string_view::npos;
    if (!formula && utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += utf8;
        return;
    }
    out += '"';
    if (formula) out += '\'';
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string CustomerCsvHeader() {
    std::string out;
    for (const rt::Field& f : CUSTOMER.def().fields) {
        AppendCsvField(out, f.name, false);
        out += ',';
    }
    out += CUSTOMER.def().memo_name;
    EndRow(out);
    return out;
}

void AppendCustomerCsvRow(std::string& out, const CustomerRecord& record, std::string_view memo) {
    std::string field;
    const char* bytes = reinterpret_cast<const char*>(&record);
    for (const rt::Field& f : CUSTOMER.def().fields) {
        // AppendFieldText adds to what is there, so the shared buffer must be emptied before each
        // field.
        field.clear();
        AppendFieldText(field, f, bytes);
        AppendCsvField(out, field, f.type == rt::Type::String);
        out += ',';
    }
    // The memo is not among the record's fields; it goes last, matching the place of its name in
    // CustomerCsvHeader.
    field.clear();
    rt::append_utf8(field, rt::clip(memo));
    AppendCsvField(out, field, true);
    EndRow(out);
}
