// UPDATECUSTOMER (module TEST$test004), the saved searches of its query mode: the criteria kept
// under a name with the task chosen last, a saved one filled into the form exactly as it was kept,
// the last search run filled in when query mode opens, and Clear. A search that no longer fits the
// form (a field gone, a match type or value the field cannot take) is refused whole.
#include <cmath>
#include <cstring>

#include "app/controls.h"
#include "app/customer_text.h"
#include "app/form_query.h"
#include "app/search_dialogs.h"
#include "app/search_fields.h"
#include "runtime/window/message.h"

namespace {

using namespace UPDATECUSTOMER_FORMWINDOW;

constexpr std::size_t Digits = 10;  // the phone's: its divisor is at most 10^10

void Exclaim(std::string_view text) {
    rt::message(text, "", rt::ICON_EXCLAMATION);
}

std::string Quoted(const std::string& utf8) {
    return "\"" + Latin1OrAsIs(utf8) + "\"";
}

const rt::Field& RecordField(const SearchField& s) {
    return CUSTOMER.def().fields[std::size_t(FieldIndex(s))];
}

// A number or date of field f as plain text, and back as the real the limits keep.
std::string NumberText(const rt::Field& f, double value) {
    CustomerRecord scratch{};
    rt::set_scaled(rt::field_var(&scratch, f), std::llround(value * double(rt::pow10(f.places))));
    return FieldText(f, reinterpret_cast<const char*>(&scratch));
}
bool NumberFrom(const rt::Field& f, const std::string& text, double& value) {
    CustomerRecord scratch{};
    if (text.empty() || !SetFieldText(f, reinterpret_cast<char*>(&scratch), text)) return false;
    value = double(rt::get_scaled(rt::field_var(&scratch, f))) / double(rt::pow10(f.places));
    return true;
}

// 1, 10, 100 ... 10^10 as plain digits.
bool DivisorFrom(const std::string& text, double& value) {
    if (text.empty() || text.size() > Digits + 1 || text[0] != '1' ||
        text.find_first_not_of('0', 1) != std::string::npos)
        return false;
    value = double(rt::pow10(int(text.size()) - 1));
    return true;
}

}  // namespace

// What a radio of the form stores in its option: its caption without the hot letter's '&'.
std::string QueryMode::RadioValue(int radio) const {
    std::string text = form.prop(radio, rt::PROP_TEXT);
    std::erase(text, '&');
    return text;
}

// ---- Keeping ----------------------------------------------------------------------------------------

SavedSearch QueryMode::KeptSearch(const std::string& name) {
    SavedSearch out{name, std::string(TaskName(PreferredTask)), {}};
    const char* shown = reinterpret_cast<const char*>(&CUS);
    for (const SearchField& s : SearchFields) {
        int16_t t = MATCHTYPE[s.control];
        if (t == qbe::IGNOREFIELD) continue;
        SavedCriterion c{s.field ? s.field : MemoFieldName, std::string(MatchName(t)), {}, {}};
        if (s.field)
            c.value = FieldText(RecordField(s), shown);
        else
            rt::append_utf8(c.value, CUS.COMMENTS.clipped());
        if (HasUpper(s.kind, t) && FindLimit(s.control)) {
            if (!IsRange(t))
                c.upper = std::to_string(std::llround(LIMIT.UPPERREAL));
            else if (s.kind == qbe::STRING)
                rt::append_utf8(c.upper, LIMIT.UPPER.clipped());
            else
                c.upper = NumberText(RecordField(s), LIMIT.UPPERREAL);
        }
        out.criteria.push_back(std::move(c));
    }
    return out;
}

// ---- Filling ----------------------------------------------------------------------------------------

bool QueryMode::FillFrom(const SavedSearch& search, std::string* why) {
    // Everything is read into these first; the form changes only once all of it fits.
    int16_t types[FormControls + 1] = {};
    CustomerRecord record;
    rt::clear_record(&record, CUSTOMER.def().fields);
    std::string memo;
    std::vector<LimitRow> limits;
    auto refuse = [&](std::string text) {
        *why = std::move(text);
        return false;
    };
    int task = TaskNamed(search.task);
    if (task < 0) return refuse("its task " + Quoted(search.task) + " is none the search offers");
    for (const SavedCriterion& c : search.criteria) {
        const SearchField* s = SearchFieldNamed(c.field);
        if (!s) return refuse("the form has no field " + Quoted(c.field));
        if (types[s->control]) return refuse("it names the field " + Quoted(c.field) + " twice");
        int16_t t = MatchNamed(c.match);
        if (t < 0 || !(MatchTypesOffered(s->kind) & (1u << t)))
            return refuse("the field " + std::string(s->label) + " cannot match by " + Quoted(c.match));
        types[s->control] = t;
        std::string bad_value = "the value " + Quoted(c.value) + " does not fit the field " + s->label;
        if (!s->field) {
            if (!Latin1From(c.value, memo) || memo.size() > sizeof CUS.COMMENTS.b) return refuse(bad_value);
        } else if (!SetFieldText(RecordField(*s), reinterpret_cast<char*>(&record), c.value)) {
            return refuse(bad_value);
        }
        bool radio = s->kind == qbe::OPTION &&
                     (c.value == RadioValue(CUS_SEX_RADIO1) || c.value == RadioValue(CUS_SEX_RADIO2));
        if ((s->kind == qbe::CHECK && c.value != "0" && c.value != "1") || (s->kind == qbe::OPTION && !radio))
            return refuse(bad_value);
        if (!HasUpper(s->kind, t)) {
            if (!c.upper.empty())
                return refuse("the field " + std::string(s->label) + " has a limit it cannot use");
            continue;
        }
        LimitRow limit{};
        limit.FIELD = int16_t(s->control);
        std::string upper;
        bool fits = !IsRange(t) ? DivisorFrom(c.upper, limit.UPPERREAL)
                    : s->kind == qbe::STRING
                        ? Latin1From(c.upper, upper) && upper.size() <= RecordField(*s).size
                        : NumberFrom(RecordField(*s), c.upper, limit.UPPERREAL);
        if (!fits) return refuse("the limit " + Quoted(c.upper) + " does not fit the field " + s->label);
        limit.UPPER = upper;
        limits.push_back(limit);
    }

    ClearCriteria();
    for (const SearchField& s : SearchFields) {
        MATCHTYPE[s.control] = types[s.control];
        if (s.field) {
            const rt::Field& f = RecordField(s);
            std::memcpy(reinterpret_cast<char*>(&CUS) + f.offset,
                        reinterpret_cast<const char*>(&record) + f.offset, f.size);
        }
        RefreshIndicator(s.control);
    }
    CUS.COMMENTS = memo;
    for (const LimitRow& l : limits) {
        LIMIT = l;
        LIMITS.append();
    }
    PreferredTask = uint8_t(task);
    form.display();
    return true;
}

void QueryMode::ClearCriteria() {
    LIMITS.free();
    for (int c = 1; c <= FormControls; ++c) {
        MATCHTYPE[c] = qbe::IGNOREFIELD;
        if (FIELDKIND[c]) {
            form.clear(c);
            RefreshIndicator(c);
        }
    }
    CURRENTFIELD = 0;
}

// ---- The buttons ------------------------------------------------------------------------------------

void QueryMode::SaveSearch() {
    TakeSnapshot();
    if (!ACTIVECOUNT) return Exclaim("You must specify at least one search field!");
    std::optional<std::string> name = ASKSEARCHNAME("Save Search", OpenedName);
    if (!name) return;
    std::string error;
    if (LoadSearch(*name, &error) &&
        rt::message("Replace the saved search " + Quoted(*name) + "?", "", rt::ICON_EXCLAMATION,
                    rt::BUTTON_YES | rt::BUTTON_NO, rt::BUTTON_NO) != rt::BUTTON_YES)
        return;
    if (!StoreSearch(KeptSearch(*name), &error))
        return Exclaim("The search cannot be saved: " + Latin1OrAsIs(error));
    OpenedName = *name;
}

void QueryMode::OpenSearch() {
    std::optional<SavedSearch> search = OPENSAVEDSEARCH();
    if (!search) return;
    std::string why;
    if (!FillFrom(*search, &why))
        return Exclaim("The saved search " + Quoted(search->name) +
                       " cannot be opened: " + Latin1OrAsIs(why) + ".");
    OpenedName = search->name;
    form.select(ACTIONMESSAGE);
}

// A last search that cannot be read or no longer fits leaves the form empty, and says why.
void QueryMode::FillWithLastSearch() {
    std::string error, why;
    std::optional<SavedSearch> last = LoadSearch("", &error);
    if (!error.empty()) return Exclaim("The last search cannot be read: " + Latin1OrAsIs(error));
    if (last && !FillFrom(*last, &why))
        Exclaim("The last search cannot be filled in: " + Latin1OrAsIs(why) + ".");
}

// Kept for the next query mode of this data folder. A folder that cannot take it loses only
// that convenience, so a failure is not worth a box in the middle of a search.
void QueryMode::KeepLastSearch() {
    std::string error;
    StoreSearch(KeptSearch(""), &error);
}
