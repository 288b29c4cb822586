// PostgreSQL's results as the programs see them.
#include "runtime/file/postgres/result.h"

#include <QString>

#include <string>

#include "runtime/core/values.h"

namespace rt::fpg {
namespace {

// A state is looked up whole first, then by its class (its first two characters); anything not
// listed is the driver's own error.
struct StateCode {
    const char* state;
    int code;
};

constexpr StateCode state_codes[] = {
    {"23505", DuplicateKey},  // unique_violation
    {"55P03", FileLocked},    // lock_not_available: a wait's limit passed
    {"40P01", FileLocked},    // deadlock_detected
    {"40001", FileLocked},    // serialization_failure
    {"42P01", FileNotFound},  // undefined_table
    {"3D000", FileNotFound},  // invalid_catalog_name: no such database
    {"42501", AccessDenied},  // insufficient_privilege
    {"25006", AccessDenied},  // read_only_sql_transaction
    {"28", AccessDenied},     // invalid authorization
    {"53", DriverError},      // insufficient resources: its own words say which
};

int code_of(std::string_view state) {
    for (const StateCode& m : state_codes)
        if (state == m.state) return m.code;
    for (const StateCode& m : state_codes)
        if (std::string_view(m.state).size() == 2 && state.substr(0, 2) == m.state) return m.code;
    return DriverError;
}

}  // namespace

int state_code(std::string_view state) {
    state = state.substr(0, 5);
    int decimal = 0, base36 = 0;
    bool digits = true;
    for (char c : state) {
        bool digit = c >= '0' && c <= '9';
        digits = digits && digit;
        decimal = decimal * 10 + (digit ? c - '0' : 0);
        base36 = base36 * 36 + (digit ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0);
    }
    return digits ? decimal : base36;
}

// The server's texts are UTF-8, and end with a line break; the programs' texts are Latin-1.
// A connection's message (libpq's own) runs over several lines, the first saying what happened
// behind a severity: that line alone, as a message box can show it.
ErrorState pg_failure(std::string_view state, std::string_view message) {
    message = message.substr(0, message.find('\n'));
    for (std::string_view severity : {"FATAL:", "ERROR:"})
        if (message.starts_with(severity)) message.remove_prefix(severity.size());
    while (message.starts_with(' ')) message.remove_prefix(1);
    while (message.ends_with(' ')) message.remove_suffix(1);
    std::string text = to_latin1(QString::fromUtf8(message.data(), qsizetype(message.size())));
    if (!state.empty()) text += " (SQLSTATE " + std::string(state) + ")";
    return err::driver_failure(state.empty() ? DriverError : code_of(state), state_code(state), text, 0);
}

}  // namespace rt::fpg
