// ASKMATCHTYPE_, GETUPPERLIMIT_ and QBETASK_ (module TEST$v_qbe), the search by example's dialogs:
// ASKMATCHTYPE_ fits its list of match types to the field's kind, GETUPPERLIMIT_ takes the upper
// limit of a range, QBETASK_ asks what to do with the matches.
#include "app/qbe_dialogs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "app/controls.h"
#include "runtime/window/message.h"
#include "runtime/window/window.h"

namespace {

// ---- ASKMATCHTYPE_ ------------------------------------------------------------------------------

// The fixed text of each match type, which is also what its radio stores in the group's variable.
constexpr std::string_view Descriptions[qbe::MATCHTYPES] = {"Ignore this field",
                                                            "Equals this",
                                                            "Does not equal this",
                                                            "More than this",
                                                            "Less than this",
                                                            "More than or equal to this",
                                                            "Less than or equal to this",
                                                            "Inside range starting with this",
                                                            "Outside range starting with this",
                                                            "Begins with this",
                                                            "Ends with this",
                                                            "Contains this",
                                                            "Does not contain this",
                                                            "In this month of each year",
                                                            "On this day of each month",
                                                            "In this year",
                                                            "On this month + day",
                                                            "In this year + month"};

constexpr uint32_t codes(int first, int last) {
    return ((1u << (last + 1)) - 1) & ~((1u << first) - 1);
}

// Per field kind: the title, the match types offered, the group of choices that moves up into the
// gap the hidden ones leave, and how much shorter the list becomes.
struct KindFit {
    const char* title;
    uint32_t offered;
    int moved_first, moved_last, moved_by;
    int dh;
};

constexpr KindFit Fits[] = {
    {},
    {"Match Type for STRING Field", codes(0, 12), 0, -1, 0, -51},
    {"Match Type for NUMBER Field", codes(0, 8), 0, -1, 0, -93},
    {"Match Type for PICTURE Field", codes(0, 10), 0, -1, 0, -69},
    {"Match Type for DATE Field", codes(0, 8) | codes(13, 17), 13, 17, 42, -42},
    {"Match Type for TEXT Field", codes(0, 2) | codes(9, 12), 9, 12, 60, -111},
    {"Match Type for CHECK Field", codes(0, 2), 0, -1, 0, -159},
    {"Match Type for OPTION Field", codes(0, 2), 0, -1, 0, -159},
};

struct AskMatchType {
    rt::Str<50> MatchType;
    rt::Window window =
        rt::Window::load("TEST$v_qbe", "ASKMATCHTYPE_$WINDOW", {{"?LOC:MATCHTYPE", rt::var(MatchType)}});
    int16_t Result = 0;
    int dh = 0;

    int16_t run(uint8_t kind, uint8_t current) {
        MatchType.clear();
        Result = current;
        window.open();
        if (kind >= 1 && kind <= 7) FitToKind(Fits[kind]);
        FitWindow();
        if (current < qbe::MATCHTYPES) {
            MatchType = Descriptions[current];
            window.display(ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE);
            window.select(MatchTypeChoices[current]);
        }
        EventLoop();
        window.close();
        return Result;
    }

    void FitToKind(const KindFit& fit) {
        window.set(0, rt::PROP_TEXT, fit.title);
        for (int code = 0; code < qbe::MATCHTYPES; ++code) {
            int radio = MatchTypeChoices[code];
            if (!(fit.offered & (1u << code))) window.hide(radio);
            if (code >= fit.moved_first && code <= fit.moved_last)
                window.set(radio, rt::PROP_YPOS, window.prop_int(radio, rt::PROP_YPOS) - fit.moved_by);
        }
        dh = fit.dh;
    }

    // The group takes the height of the choices left and the width of the widest; the buttons and
    // the window follow, and the window stays centred where it was.
    void FitWindow() {
        window.set(ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE, rt::PROP_HEIGHT,
                   window.prop_int(ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE, rt::PROP_HEIGHT) + dh);
        int64_t widest = 0;
        for (int code = 0; code < qbe::MATCHTYPES; ++code)
            if (!window.prop_int(MatchTypeChoices[code], rt::PROP_HIDE))
                widest = std::max(widest, window.prop_int(MatchTypeChoices[code], rt::PROP_WIDTH));
        int64_t margin = window.prop_int(MatchTypeChoices[0], rt::PROP_XPOS) -
                         window.prop_int(ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE, rt::PROP_XPOS);
        int64_t d = 2 * margin + widest - window.prop_int(ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE, rt::PROP_WIDTH);
        window.set(ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE, rt::PROP_WIDTH, 2 * margin + widest);
        for (int button : {ASKMATCHTYPE_WINDOW::OKBUTTON, ASKMATCHTYPE_WINDOW::CANCELBUTTON})
            window.set(button, rt::PROP_XPOS, window.prop_int(button, rt::PROP_XPOS) + d);
        window.set(0, rt::PROP_XPOS, window.prop_int(0, rt::PROP_XPOS) - d / 2);
        window.set(0, rt::PROP_YPOS, window.prop_int(0, rt::PROP_YPOS) - dh / 2);
        window.set(0, rt::PROP_WIDTH, window.prop_int(0, rt::PROP_WIDTH) + d);
        window.set(0, rt::PROP_HEIGHT, window.prop_int(0, rt::PROP_HEIGHT) + dh);
    }

    void EventLoop() {
        while (window.accept()) {
            switch (window.event()) {
                case rt::EVENT_CLOSEWINDOW:
                case rt::EVENT_CLOSEDOWN:
                    Result = qbe::CANCELLED;
                    return;
                case rt::EVENT_ACCEPTED:
                    if (window.control() == ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE) ChoiceMade();
                    if (window.control() == ASKMATCHTYPE_WINDOW::OKBUTTON) return;
                    if (window.control() == ASKMATCHTYPE_WINDOW::CANCELBUTTON) {
                        Result = qbe::CANCELLED;
                        return;
                    }
                    break;
            }
        }
    }

    void ChoiceMade() {
        for (int16_t code = 0; code < qbe::MATCHTYPES; ++code)
            if (MatchType == Descriptions[code]) Result = code;
    }
};

// ---- QBETASK_ -----------------------------------------------------------------------------------

constexpr int TagButtonRoom = 50;  // the place of a button that acts on tags, given up when hidden

struct QbeTask {
    rt::Window window = rt::Window::load("TEST$v_qbe", "QBETASK_$WINDOW");
    uint8_t Result = TASK_CANCEL;

    static constexpr std::pair<int, uint8_t> answers[] = {{QBETASK_WINDOW::EDITBUTTON, TASK_EDIT},
                                                          {QBETASK_WINDOW::SELECTBUTTON, TASK_SELECT},
                                                          {QBETASK_WINDOW::UNSELECTBUTTON, TASK_UNSELECT},
                                                          {QBETASK_WINDOW::NARROWBUTTON, TASK_NARROW},
                                                          {QBETASK_WINDOW::CANCELBUTTON, TASK_CANCEL}};

    uint8_t run(int16_t tagging, int32_t first_tag, uint8_t preferred) {
        if (!tagging) return TASK_EDIT;
        window.open();
        if (!first_tag) LeaveOutTagButtons();
        for (auto [button, answer] : answers)
            if (answer == preferred && preferred != TASK_CANCEL &&
                (first_tag || (answer != TASK_UNSELECT && answer != TASK_NARROW)))
                window.set(button, rt::PROP_DEFAULT, 1);
        EventLoop();
        window.close();
        return Result;
    }

    // Unselect and Narrow act on tagged customers; the buttons after them close up.
    void LeaveOutTagButtons() {
        constexpr int buttons[] = {QBETASK_WINDOW::UNSELECTBUTTON, QBETASK_WINDOW::NARROWBUTTON};
        constexpr int room = TagButtonRoom * int(std::size(buttons));
        for (int b : buttons) window.hide(b);
        window.set(QBETASK_WINDOW::CANCELBUTTON, rt::PROP_XPOS,
                   window.prop_int(QBETASK_WINDOW::CANCELBUTTON, rt::PROP_XPOS) - room);
        window.set(0, rt::PROP_WIDTH, window.prop_int(0, rt::PROP_WIDTH) - room);
        window.set(0, rt::PROP_XPOS, window.prop_int(0, rt::PROP_XPOS) + room / 2);
    }

    void EventLoop() {
        while (window.accept()) {
            if (window.event() == rt::EVENT_CLOSEWINDOW || window.event() == rt::EVENT_CLOSEDOWN) {
                Result = TASK_CANCEL;
                return;
            }
            if (window.event() != rt::EVENT_ACCEPTED) continue;
            for (auto [button, answer] : answers)
                if (window.control() == button) {
                    Result = answer;
                    return;
                }
        }
    }
};

// ---- GETUPPERLIMIT_ -----------------------------------------------------------------------------

// The number a limit holds once its formatting (blanks, currency sign, thousands separators) is
// taken away; none when what is left is not a plain number.
std::optional<double> number_in(std::string_view text) {
    std::string plain;
    for (char c : text)
        if (c != ' ' && c != '$' && c != ',') plain += c;
    double x = 0;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), x);
    if (plain.empty() || ec != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    return x;
}

// The order of two limits the way the search will compare values with them: the limits of a
// number or a date as numbers, those of a text as texts, case-blind (a text range from 50 to 100
// holds nothing, as 100 sorts before 50).
int compare_limits(std::string_view a, std::string_view b, bool numbers) {
    std::optional<double> x = number_in(a), y = number_in(b);
    if (numbers && x && y) return *x < *y ? -1 : *x > *y ? 1 : 0;
    return rt::compare_padded(rt::upper(a), rt::upper(b));
}

std::string plain_text(double x) {
    char b[64];
    return std::string(b, std::to_chars(b, b + sizeof b, x, std::chars_format::fixed).ptr);
}

struct UpperLimit {
    rt::Str<80> LOWER, UPPER;
    rt::Window window = rt::Window::load("TEST$v_qbe", "GETUPPERLIMIT_$WINDOW",
                                         {{"?LOC:LOWER", rt::var(LOWER)}, {"?LOC:UPPER", rt::var(UPPER)}});
    uint8_t Result = 0;
    bool Numbers = false;  // the limits of a number or a date, held as plain decimal texts

    // The texts of both limits in, the upper one's back when the user confirms.
    uint8_t run(std::string_view lower, std::string& upper, std::string_view picture, bool numbers) {
        Numbers = numbers;
        LOWER.clear();
        UPPER.clear();
        window.open();
        window.set(GETUPPERLIMIT_WINDOW::LOC_LOWER, rt::PROP_TEXT, picture);
        window.set(GETUPPERLIMIT_WINDOW::LOC_UPPER, rt::PROP_TEXT, picture);
        if (compare_limits(upper, lower, Numbers) < 0) upper = lower;
        LOWER = lower;
        UPPER = upper;
        window.display();
        EventLoop();
        window.close();
        if (Result) upper = UPPER.str();
        return Result;
    }

    void EventLoop() {
        while (window.accept()) {
            switch (window.event()) {
                case rt::EVENT_CLOSEWINDOW:
                case rt::EVENT_CLOSEDOWN:
                    Result = 0;
                    return;
                case rt::EVENT_ACCEPTED:
                    if (window.control() == GETUPPERLIMIT_WINDOW::LOC_UPPER) CheckUpper();
                    if (window.control() == GETUPPERLIMIT_WINDOW::OKBUTTON) {
                        Result = 1;
                        return;
                    }
                    if (window.control() == GETUPPERLIMIT_WINDOW::CANCELBUTTON)
                        window.post(rt::EVENT_CLOSEWINDOW);
                    break;
            }
        }
    }

    // An upper limit that does not lie above the lower one is refused with the alert; OK still
    // takes it.
    void CheckUpper() {
        if (compare_limits(UPPER.view(), LOWER.view(), Numbers) > 0) return;
        rt::alert();
        window.select(GETUPPERLIMIT_WINDOW::LOC_UPPER);
    }
};

}  // namespace

int16_t ASKMATCHTYPE_(uint8_t kind, uint8_t current) {
    return AskMatchType().run(kind, current);
}

uint8_t QBETASK_(int16_t tagging, int32_t first_tag, uint8_t preferred) {
    return QbeTask().run(tagging, first_tag, preferred);
}

uint32_t MatchTypesOffered(uint8_t kind) {
    return kind >= 1 && kind <= 7 ? Fits[kind].offered : 0;
}

uint8_t GETUPPERLIMIT_(std::string_view lower, const rt::Var& upper, std::string_view picture) {
    std::string text = rt::get_text(upper);
    uint8_t confirmed = UpperLimit().run(lower, text, picture, false);
    if (confirmed) rt::set_text(upper, text);
    return confirmed;
}

uint8_t GETUPPERLIMIT_(double lower, double& upper, std::string_view picture) {
    std::string text = plain_text(upper);
    uint8_t confirmed = UpperLimit().run(plain_text(lower), text, picture, true);
    if (confirmed) upper = number_in(text).value_or(0);
    return confirmed;
}

char16_t MATCHGLYPH_(int16_t type) {
    uint8_t symbol = MATCHSYMBOL_(type);
    if (!symbol || type >= qbe::EQMTH) return symbol;  // the date parts show plain letters
    return rt::symbol_text(QString(QChar(symbol))).at(0).unicode();
}

// ---- Filters ------------------------------------------------------------------------------------

namespace {

using F = rt::RowFilter;

// The bounds a number must lie within for a criterion of each match type to hold: the sample as
// the lower bound, and the sample or the upper limit as the upper one.
struct NumberBounds {
    int16_t type;
    bool low, high, high_is_limit;
};
constexpr NumberBounds NumberFilters[] = {
    {qbe::EQUALS, true, true, false},       {qbe::MORETHAN, true, false, false},
    {qbe::MOREOREQUAL, true, false, false}, {qbe::LESSTHAN, false, true, false},
    {qbe::LESSOREQUAL, false, true, false}, {qbe::INSIDERANGE, true, true, true},
};

// The filters of the other number types: outside the sample (or a range), the last digits, and
// the parts of a date.
struct NumberFilter {
    int16_t type;
    F::Kind kind;
    uint8_t parts;
};
constexpr NumberFilter OtherNumberFilters[] = {
    {qbe::NOTEQUALS, F::Outside, 0},
    {qbe::OUTSIDERANGE, F::Outside, 0},
    {qbe::ENDSWITH, F::EndsWith, 0},
    {qbe::EQMTH, F::SameDate, F::Month},
    {qbe::EQDAY, F::SameDate, F::Day},
    {qbe::EQYEAR, F::SameDate, F::Year},
    {qbe::EQMTHDAY, F::SameDate, F::Month | F::Day},
    {qbe::EQYRMTH, F::SameDate, F::Year | F::Month},
};

// How the engines test a text (`text`) or a memo (`memo`) of each match type, as filters on the
// sample or on the upper limit in upper case (outside a range, on both); a memo's equality is not
// left-justified.
struct TextFilter {
    int16_t type;
    F::Kind kind;
    uint8_t how;
    bool limit, text, memo;
};
constexpr TextFilter TextFilters[] = {
    {qbe::EQUALS, F::Compare, F::Equal | F::Justified, false, true, false},
    {qbe::EQUALS, F::Compare, F::Equal, false, false, true},
    {qbe::NOTEQUALS, F::Compare, F::Less | F::More, false, true, true},
    {qbe::MORETHAN, F::Compare, F::More, false, true, false},
    {qbe::LESSTHAN, F::Compare, F::Less, false, true, false},
    {qbe::MOREOREQUAL, F::Compare, F::More | F::Equal, false, true, false},
    {qbe::LESSOREQUAL, F::Compare, F::Less | F::Equal, false, true, false},
    {qbe::INSIDERANGE, F::Compare, F::More | F::Equal | F::Justified | F::Prefix, false, true, false},
    {qbe::INSIDERANGE, F::Compare, F::Less | F::Equal | F::Justified | F::Prefix, true, true, false},
    {qbe::OUTSIDERANGE, F::Outside, 0, false, true, false},
    {qbe::BEGINSWITH, F::Compare, F::Equal | F::Justified | F::Prefix, false, true, true},
    {qbe::ENDSWITH, F::EndsWith, 0, false, true, true},
    {qbe::CONTAINS, F::Contains, 0, false, true, true},
    {qbe::NOTCONTAINS, F::NotContains, 0, false, true, true},
};

void AddTextFilters(const Criterion& c, std::vector<rt::RowFilter>& filters) {
    bool memo = c.kind == qbe::TEXT;
    for (const TextFilter& t : TextFilters)
        if (t.type == c.type && (memo ? t.memo : t.text))
            filters.push_back({t.kind, c.field, 0, t.limit ? rt::upper(c.upper) : c.text, 0, t.how,
                               t.kind == F::Outside ? rt::upper(c.upper) : std::string()});
}

}  // namespace

void AddRowFilters(const Criterion& c, std::vector<rt::RowFilter>& filters) {
    if (c.kind == qbe::STRING || c.kind == qbe::OPTION || c.kind == qbe::TEXT)
        return AddTextFilters(c, filters);
    for (const NumberBounds& n : NumberFilters) {
        if (n.type != c.type) continue;
        if (n.low) filters.push_back({F::AtLeast, c.field, c.number, {}});
        if (n.high) filters.push_back({F::AtMost, c.field, n.high_is_limit ? c.upper_number : c.number, {}});
    }
    for (const NumberFilter& n : OtherNumberFilters)
        if (n.type == c.type)
            filters.push_back({n.kind,
                               c.field,
                               c.number,
                               {},
                               c.type == qbe::NOTEQUALS ? c.number : c.upper_number,
                               n.parts});
    // The numbers whose quotient by the divisor truncates to the sample's lie within one divisor
    // of its multiple.
    if (c.type == qbe::BEGINSWITH) {
        double divisor = c.upper_number > 0 ? c.upper_number : 1,
               multiple = std::trunc(c.number / divisor) * divisor;
        filters.push_back({F::AtLeast, c.field, multiple - divisor, {}});
        filters.push_back({F::AtMost, c.field, multiple + divisor, {}});
    }
}

// A key walk of these types ends at the first text that orders after every one the criterion
// matches, on its prefix: the sample's, or the upper limit's.
void AddKeyBound(const Criterion& c, std::vector<rt::RowFilter>& filters) {
    if (c.kind != qbe::STRING) return;
    switch (c.type) {
        case qbe::EQUALS:
        case qbe::BEGINSWITH:
        case qbe::LESSTHAN:
        case qbe::LESSOREQUAL:
            filters.push_back({F::UpTo, c.field, 0, c.text});
            return;
        case qbe::INSIDERANGE:
            filters.push_back({F::UpTo, c.field, 0, rt::upper(c.upper)});
            return;
        default:
            return;
    }
}

// ---- SETQBEKEY_ ---------------------------------------------------------------------------------

namespace {

// How a criterion of each match type bounds a key walk: where the walk starts, whether the first
// record that fails ends the run, the date the sample is moved to first, and whether a text is
// compared without its leading blanks.
struct KeyWalk {
    int16_t type;
    bool from_first;  // from the first key instead of the sample value
    bool bounded;
    enum { AsIs, YearStart, MonthStart } round;
    bool justified;
};

constexpr KeyWalk KeyWalks[] = {
    {qbe::EQUALS, false, true, KeyWalk::AsIs, true},
    {qbe::INSIDERANGE, false, true, KeyWalk::AsIs, true},
    {qbe::BEGINSWITH, false, true, KeyWalk::AsIs, true},
    {qbe::MORETHAN, false, false, KeyWalk::AsIs, false},
    {qbe::MOREOREQUAL, false, false, KeyWalk::AsIs, false},
    {qbe::LESSTHAN, true, true, KeyWalk::AsIs, false},
    {qbe::LESSOREQUAL, true, true, KeyWalk::AsIs, false},
    {qbe::EQYEAR, false, true, KeyWalk::YearStart, false},
    {qbe::EQYRMTH, false, true, KeyWalk::MonthStart, false},
};

// The key orders texts as stored, leading blanks and all, so a text stored with leading blanks
// lies among those that start with a blank, after the blank text and before "!", not in the run
// of the values it matches once left-justified: while the key holds one, a criterion that
// left-justifies walks no key.
bool HoldsLeadingBlanks(rt::File& file, rt::Key key) {
    return file.any_between(key, "", "!");
}

}  // namespace

uint8_t SETQBEKEY_(rt::File& file, rt::Key key, int16_t type, uint8_t control, const rt::Var& field,
                   uint8_t& keyfield) {
    const KeyWalk* walk = nullptr;
    for (const KeyWalk& w : KeyWalks)
        if (w.type == type) walk = &w;
    if (!walk || (walk->justified && field.type == rt::Type::String && HoldsLeadingBlanks(file, key)))
        return 0;
    if (walk->round != KeyWalk::AsIs) {
        auto day = int32_t(rt::get_scaled(field));
        int month = walk->round == KeyWalk::YearStart ? 1 : rt::month_of(day);
        rt::set_scaled(field, rt::date(1, month, rt::year_of(day)));
    }
    // The walk starts at the sample followed by the lowest values of the key's other components,
    // so that every record whose first component qualifies is met.
    const rt::FileDef& def = file.def();
    const std::vector<int>& components = def.keys[std::size_t(key.index)].components;
    for (std::size_t n = 1; n < components.size(); ++n)
        rt::clear(file.field(def.fields[std::size_t(components[n])].name), rt::Fill::Lowest);
    if (walk->from_first)
        file.set(key);
    else
        file.set_at(key);
    keyfield = walk->bounded ? control : 0;
    return 1;
}
