// BROWSECUSTOMERS (module TEST$test002), tagging by hand: the space bar tags or untags the
// highlighted customer and moves on, Ctrl+click toggles a row, Shift+click and Shift+arrow tag the
// range from the row last toggled; each is one step of the tags (app/tag_steps.h). A tagged row
// shows its mark in the list's first column, in both views; in the tagged view a row untagged by
// hand leaves the page. The frame's status bar tells how many customers are tagged, from the tag
// library's count, and follows every step of any window.
#include <optional>
#include <string>

#include "app/browse.h"
#include "app/controls.h"
#include "app/tag_steps.h"
#include "runtime/core/fold.h"
#include "runtime/file/file.h"
#include "runtime/window/window.h"
#include "v_taglib/v_taglib.h"

using namespace BROWSECUSTOMERS_BROWSEWINDOW;

namespace {

int32_t CustomersInFile = 0;  // counted when a browse opens and after each form

constexpr const char* HandTags = "Browse/TAGS";  // where a failed hand tagging is reported from

}  // namespace

bool Browse::TagKey(int key) {
    int row = Highlighted();
    switch (key) {
        case rt::KEY_SPACE:
            // In the tagged view an untagged row leaves: the next one has come up into its place.
            if (std::optional<bool> tagged = ToggleRow(row); tagged && (*tagged || !TaggedOnly)) ScrollDown();
            return true;
        case rt::KEY_CTRL | rt::KEY_MOUSELEFT:
            ToggleRow(row);
            return true;
        case rt::KEY_SHIFT | rt::KEY_MOUSELEFT:
            TagRange(TagAnchor, row);
            return true;
        case rt::KEY_SHIFT | rt::KEY_UP:
        case rt::KEY_SHIFT | rt::KEY_DOWN: {
            BrowseQueue.get(row);
            rt::Str<255> from = TagAnchor == "" ? Row.RowPosition : TagAnchor;
            key == (rt::KEY_SHIFT | rt::KEY_UP) ? ScrollUp() : ScrollDown();
            TagRange(from, Highlighted());
            return true;
        }
        default:
            return false;
    }
}

// One tag write, and the row's mark. Returns whether the row is now tagged; nothing when another
// window's step is under way (said), and nothing changed.
std::optional<bool> Browse::ToggleRow(int row) {
    BrowseQueue.get(row);
    TagAnchor = Row.RowPosition;
    TagStep step;
    if (!step.Begin(false)) return std::nullopt;
    step.StartSlice();
    bool tagged = !step.Tagged(Row.PTR);
    step.Set(Row.PTR, tagged);
    if (!step.EndSlice(HandTags)) {
        tagged = !tagged;
        step.TakeBack(&window);
    } else {
        step.Finish(&window);
    }
    if (TaggedOnly && !tagged)
        LeaveTaggedView(row);
    else
        ShowMark(row, tagged);
    ShowTagCount();
    return tagged;
}

// Every listed customer from `from` to the row's, both included, in name order either way.
void Browse::TagRange(const rt::Str<255>& from, int row) {
    BrowseQueue.get(row);
    rt::Str<255> to = Row.RowPosition;
    if (from == "") {
        ToggleRow(row);
        return;
    }
    TagStep step;
    if (!step.Begin(false)) return;
    bool forward = Before(from, to);
    step.StartSlice();
    CUSTOMER.reset(CUS.NAMEKEY, from.view());
    for (;;) {
        forward ? CUSTOMER.next() : CUSTOMER.previous();
        if (rt::error_code() != 0) break;
        CheckRecord();
        if (RecordVerdict == 0) step.Set(CUSTOMER.pointer(), true);
        if (step.Failed() || to == CUSTOMER.position(CUS.NAMEKEY)) break;
    }
    if (!step.EndSlice(HandTags))
        step.TakeBack(&window);
    else
        step.Finish(&window);
    ShowMarks();
    ShowTagCount();
}

// Whether the customer at position a comes before the one at b in name order.
bool Browse::Before(const rt::Str<255>& a, const rt::Str<255>& b) {
    auto at = [](const rt::Str<255>& position) {
        CUSTOMER.reget(CUS.NAMEKEY, position.view());
        return NamePlace{std::string(CUS.LNAME.view()), std::string(CUS.FNAME.view()), CUSTOMER.pointer()};
    };
    return NameBefore(at(a), at(b));
}

bool NameBefore(const NamePlace& a, const NamePlace& b) {
    for (auto [p, q] : {std::pair{&a.last, &b.last}, std::pair{&a.first, &b.first}})
        if (int c = rt::compare_upper(rt::Latin1Chars{*p}, rt::Latin1Chars{*q}, true)) return c < 0;
    return a.pointer <= b.pointer;
}

void Browse::ShowMark(int row, bool tagged) {
    BrowseQueue.get(row);
    Row.MARK = tagged ? "X" : "";
    BrowseQueue.put();
}

// The row goes and the page is filled again from the file, the highlight on the row that took its
// place.
void Browse::LeaveTaggedView(int row) {
    BrowseQueue.get(row);
    BrowseQueue.remove();
    window.select(LIST, std::min(row, Rows()));
    FillPage();
    ShowEmptyOrFilled();
    if (Rows()) RecordFromRow();
}

// The marks of the page as the tag file now holds them.
void Browse::ShowMarks() {
    for (int n = 1; n <= Rows(); ++n) {
        BrowseQueue.get(n);
        ShowMark(n, GETTAG_(CustomerTags, Row.PTR));
    }
    if (Rows()) RecordFromRow();
}

// Another window changed tags: the tagged view lists what is tagged now.
void Browse::TagsChangedElsewhere() {
    if (!TaggedOnly)
        ShowMarks();
    else if (Rows())
        RebuildTaggedPage();
    else {
        ReloadFromFile = 1;
        RefreshBrowse();
    }
    ShowTagCount();
}

// The page starts again from the customer before its first row, so that one tagged just above it
// shows too (a tag put back by Undo), and the highlight stays on its customer while it is listed.
void Browse::RebuildTaggedPage() {
    BrowseQueue.get(Highlighted());
    rt::Str<255> highlighted = Row.RowPosition;
    PositionAtRow(1, false);
    CUSTOMER.previous();  // none before the first customer: the buffer keeps the first row's
    ResetAroundRecord();
    for (int n = 1; n <= Rows(); ++n) {
        BrowseQueue.get(n);
        if (Row.RowPosition == highlighted.view()) window.select(LIST, n);
    }
    if (Rows()) RecordFromRow();
    window.set(LIST, rt::PROP_VSCROLLPOS, ThumbPosition);
    window.display();
}

void Browse::ShowTagCount() {
    rt::set_status_section("Tagged: " + std::to_string(CNTTAG_(CustomerTags)) + " of " +
                           std::to_string(CustomersInFile));
}

void Browse::CountCustomers() {
    CustomersInFile = CUSTOMER.records();
}
