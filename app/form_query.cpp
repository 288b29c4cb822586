// UPDATECUSTOMER (module TEST$test004), its query mode: the user types sample values into the
// form's fields, gives each field a match type (shown by a red indicator beside it) and starts the
// search. The criteria it keeps per control, the limits of ranges and the snapshot of the sample
// values live here too.
#include <cstring>

#include "app/controls.h"
#include "app/form_query.h"
#include "app/search_fields.h"
#include "runtime/window/message.h"

namespace {

using namespace UPDATECUSTOMER_FORMWINDOW;

// The match type a field gets when a value is entered while it has none, by kind.
constexpr int16_t DefaultTypes[] = {qbe::IGNOREFIELD, qbe::BEGINSWITH, qbe::EQUALS, qbe::EQUALS,
                                    qbe::EQUALS,      qbe::CONTAINS,   qbe::EQUALS, qbe::EQUALS};

constexpr int64_t Red = 255;        // as a colour value 0xBBGGRR
constexpr int QueryRowHeight = 16;  // dialog units

// The bytes of a field in a customer record, to copy it between the buffer and the snapshot.
std::pair<std::size_t, std::size_t> BytesOf(const SearchField& s) {
    const rt::Field& f = CUSTOMER.def().fields[std::size_t(FieldIndex(s))];
    return {f.offset, f.size};
}

}  // namespace

SearchCounts LastSearch;

QueryMode::QueryMode(rt::Window& form_window, rt::Str<40>& action_message)
    : form(form_window), ActionMessage(action_message) {
    for (const SearchField& s : SearchFields) FIELDKIND[s.control] = s.kind;
    HIDEINQUERY[OK] = 1;
}

uint8_t QueryMode::Run() {
    OUTCOME = 0;
    Enter();
    Events();
    form.close();
    return OUTCOME;
}

// ---- Entering and the event loop ----------------------------------------------------------------

void QueryMode::Enter() {
    form.open();
    for (const SearchField& s : SearchFields) {
        int f = s.control, indicator = IndicatorOf(f);
        form.create(indicator, rt::CREATE_STRING);
        form.set(indicator, rt::PROP_XPOS, form.prop_int(f, rt::PROP_XPOS) - 11);
        form.set(indicator, rt::PROP_YPOS, form.prop_int(f, rt::PROP_YPOS) + (f == CUS_RETIRED ? 0 : 2));
        form.set(indicator, rt::PROP_WIDTH, 10);
        form.set(indicator, rt::PROP_TRN, 1);
        form.set(indicator, rt::PROP_FONT, Red, 3);
        form.set(indicator, rt::PROP_HIDE, int64_t(0));
        RefreshIndicator(f);
    }
    for (int c = 1; c <= FormControls; ++c)
        if (HIDEINQUERY[c]) form.hide(c);
    form.set(QBEWORK, rt::PROP_DEFAULT, 1);
    // The buttons of the saved searches get a row of their own below the others.
    for (int c : {SAVESEARCH, OPENSEARCH, CLEARSEARCH}) form.hide(c, false);
    form.set(0, rt::PROP_HEIGHT, form.prop_int(0, rt::PROP_HEIGHT) + QueryRowHeight);
    for (int c = 1; c <= FormControls; ++c) form.clear(c);
    ActionMessage = "Enter Search Criteria";
    form.display(ACTIONMESSAGE);
    FillWithLastSearch();
}

void QueryMode::Events() {
    while (form.accept()) {
        switch (form.event()) {
            case rt::EVENT_SELECTED:
                TrackCurrentField(form.control());
                break;
            case rt::EVENT_ACCEPTED:
                DefaultOnEntry(form.control());
                ButtonRules(form.control());
                if (OUTCOME) return;
                break;
            case rt::EVENT_CLOSEWINDOW:
            case rt::EVENT_CLOSEDOWN:
                OUTCOME = 0;
                return;
        }
    }
}

void QueryMode::ButtonRules(int control) {
    switch (control) {
        case QBEHELP:
            SearchType();
            break;
        case QBEWORK:
            BeginSearch();
            if (OUTCOME) return;
            RestoreSnapshot();
            form.select(ACTIONMESSAGE);
            break;
        case CANCEL:
            form.post(rt::EVENT_CLOSEWINDOW);
            break;
        case SAVESEARCH:
            SaveSearch();
            break;
        case OPENSEARCH:
            OpenSearch();
            break;
        case CLEARSEARCH:
            ClearCriteria();
            break;
    }
}

// The radios of the sex option count as the option; pressing Search Type keeps the field it is
// for, and any other control leaves none.
void QueryMode::TrackCurrentField(int control) {
    int c = control == CUS_SEX_RADIO1 || control == CUS_SEX_RADIO2 ? CUS_SEX : control;
    if (c >= 1 && c <= FormControls && FIELDKIND[c])
        CURRENTFIELD = int16_t(c);
    else if (c != QBEHELP)
        CURRENTFIELD = 0;
}

// A value entered into a field without a match type gives it its kind's default; a match type the
// user chose stays, whatever is typed.
void QueryMode::DefaultOnEntry(int control) {
    if (control < 1 || control > FormControls || !FIELDKIND[control]) return;
    if (MATCHTYPE[control] != qbe::IGNOREFIELD) return;
    MATCHTYPE[control] = DefaultTypes[FIELDKIND[control]];
    RefreshIndicator(control);
}

// ---- Search Type ---------------------------------------------------------------------------------

void QueryMode::SearchType() {
    if (!CURRENTFIELD) {
        rt::message("You must select a data field first!", "", rt::ICON_EXCLAMATION);
        return;
    }
    int f = CURRENTFIELD;
    int16_t t = ASKMATCHTYPE_(FIELDKIND[f], uint8_t(MATCHTYPE[f]));
    if (t == qbe::IGNOREFIELD) {
        MATCHTYPE[f] = t;
        form.clear(f);
    } else if (IsRange(t)) {
        RangeStep(f, t);
    } else if (t != qbe::CANCELLED) {
        if (t == qbe::BEGINSWITH && FIELDKIND[f] == qbe::PICTURE) StoreDivisor(f);
        MATCHTYPE[f] = t;
    }
    RefreshIndicator(f);
    form.select(f);
}

// The lower limit is the field's own sample; the user gives the upper one, and the match type
// changes only when the user confirms it.
void QueryMode::RangeStep(int f, int16_t t) {
    bool existed = FindLimit(f);
    std::string picture = form.prop(f, rt::PROP_TEXT);
    rt::Var value = CUSTOMER.field(SearchFieldOf(f)->field);
    uint8_t confirmed = 0;
    if (FIELDKIND[f] == qbe::STRING) {
        rt::Str<255> upper;
        upper = existed ? LIMIT.UPPER.view() : std::string_view();
        confirmed = GETUPPERLIMIT_(rt::upper(rt::get_text(value)), rt::var(upper), picture);
        LIMIT.UPPER = upper.view();
    } else {
        double lower = double(rt::get_scaled(value)) / double(rt::pow10(value.places));
        double upper = existed ? LIMIT.UPPERREAL : 0;
        confirmed = GETUPPERLIMIT_(lower, upper, picture);
        LIMIT.UPPERREAL = upper;
    }
    if (!confirmed) return;
    MATCHTYPE[f] = t;
    StoreLimit(f, existed);
}

// Looks up the limit entry of control f into LIMIT; without one, LIMIT is a fresh entry for f.
bool QueryMode::FindLimit(int f) {
    LIMIT.FIELD = int16_t(f);
    static constexpr int by_field[] = {0};
    if (LIMITS.get_by(by_field)) return true;
    LIMIT.UPPER.clear();
    LIMIT.UPPERREAL = 0;
    return false;
}

void QueryMode::StoreLimit(int f, bool existed) {
    LIMIT.FIELD = int16_t(f);
    if (existed)
        LIMITS.put();
    else
        LIMITS.append();
}

// The trailing zeros of the phone's sample are wild digits: the divisor is 10 to the power of
// their number. A sample of 0 has no digit to keep, so its divisor stays 1.
void QueryMode::StoreDivisor(int f) {
    if (FindLimit(f)) LIMITS.remove();
    int64_t v = rt::get_scaled(CUSTOMER.field(SearchFieldOf(f)->field));  // a whole number
    LIMIT.FIELD = int16_t(f);
    LIMIT.UPPER.clear();
    LIMIT.UPPERREAL = 1;
    while (v != 0 && v % 10 == 0) {
        v /= 10;
        LIMIT.UPPERREAL *= 10;
    }
    LIMITS.append();
}

// The date parts show plain letters in the system font, the other types their symbol.
void QueryMode::RefreshIndicator(int f) {
    int16_t t = MATCHTYPE[f];
    int indicator = IndicatorOf(f);
    form.set(indicator, rt::PROP_FONT, t >= qbe::EQMTH && t <= qbe::EQYRMTH ? "System" : "Symbol", 1);
    char symbol = char(MATCHSYMBOL_(t));
    form.set(indicator, rt::PROP_TEXT, symbol ? std::string_view(&symbol, 1) : std::string_view());
}

// ---- The snapshot and the criteria ---------------------------------------------------------------

void QueryMode::TakeSnapshot() {
    SAVED = CUS;
    SAVEDMEMO = rt::upper(CUS.COMMENTS.view());
    for (const SearchField& s : SearchFields)
        if (s.kind == qbe::STRING) {
            auto [offset, size] = BytesOf(s);
            char* p = reinterpret_cast<char*>(&SAVED) + offset;
            for (std::size_t n = 0; n < size; ++n) p[n] = rt::upper(p[n]);
        }
    ACTIVECOUNT = 0;
    for (int c = 1; c <= FormControls; ++c)
        if (MATCHTYPE[c] != qbe::IGNOREFIELD) ACTIVE[ACTIVECOUNT++] = uint8_t(c);
    CompileCriteria();
}

// The sample values go back into the fields as the snapshot holds them, texts upper-cased.
void QueryMode::RestoreSnapshot() {
    for (const SearchField& s : SearchFields) {
        if (!s.field) continue;
        auto [offset, size] = BytesOf(s);
        std::memcpy(reinterpret_cast<char*>(&CUS) + offset, reinterpret_cast<const char*>(&SAVED) + offset,
                    size);
    }
    CUS.COMMENTS = SAVEDMEMO.view();
    form.display();
}

// Each active field's criterion, with its sample from the snapshot and its limit from QBE:LIMITS.
void QueryMode::CompileCriteria() {
    criteria.active.clear();
    BufferRow saved{CUSTOMER.def(), reinterpret_cast<const char*>(&SAVED), SAVEDMEMO.view()};
    for (int n = 0; n < ACTIVECOUNT; ++n) {
        const SearchField& s = *SearchFieldOf(ACTIVE[n]);
        Criterion c;
        c.control = s.control;
        c.field = FieldIndex(s);
        c.kind = s.kind;
        c.type = MATCHTYPE[s.control];
        if (s.kind == qbe::STRING || s.kind == qbe::OPTION || s.kind == qbe::TEXT)
            c.text = rt::upper(saved.text(c.field));
        else
            c.number = saved.number(c.field);
        if (HasUpper(s.kind, c.type) && FindLimit(s.control)) {
            c.upper = LIMIT.UPPER.clipped();
            c.upper_number = LIMIT.UPPERREAL;
        }
        criteria.active.push_back(std::move(c));
    }
}
