// UPDATECUSTOMER (module TEST$test004): the name dialog and the list of saved searches
// (app/search_dialogs.h). The list pages through the searches it read when it opened, or after a
// rename or delete, one screenful in its queue at a time.
#include "app/search_dialogs.h"

#include <algorithm>
#include <vector>

#include "app/controls.h"
#include "app/customer_text.h"
#include "app/search_fields.h"
#include "runtime/core/queue.h"
#include "runtime/window/message.h"
#include "runtime/window/window.h"

namespace {

void Exclaim(std::string_view text) {
    rt::message(text, "", rt::ICON_EXCLAMATION);
}

// Converts typed Latin-1 text to UTF-8, the way back from Latin1OrAsIs, which each stored name
// passes through before it is shown.
std::string Utf8(std::string_view latin1) {
    std::string out;
    rt::append_utf8(out, latin1);
    return out;
}

// Name must stay declared before window, because the window's load binds the entry field to it.
// Result stays empty on each way out except OK with a name that is not blank.
struct AskName {
    rt::Str<40> Name;
    rt::Window window =
        rt::Window::load("TEST$test004", "UPDATECUSTOMER$SEARCHNAMEWINDOW", {{"?SEARCHNAME", rt::var(Name)}});
    std::optional<std::string> Result;

    std::optional<std::string> run(std::string_view title, std::string_view initial) {
        using namespace UPDATECUSTOMER_SEARCHNAMEWINDOW;
        Name = Latin1OrAsIs(std::string(initial));
        window.open();
        window.set(0, rt::PROP_TEXT, title);
        window.display();
        while (window.accept()) {
            if (window.event() == rt::EVENT_CLOSEWINDOW || window.event() == rt::EVENT_CLOSEDOWN) break;
            if (window.event() != rt::EVENT_ACCEPTED) continue;
            // Cancel only posts the close event. The loop ends on its next round, at the test
            // above, with Result still empty.
            if (window.control() == SEARCHNAME_CANCEL) window.post(rt::EVENT_CLOSEWINDOW);
            if (window.control() != SEARCHNAME_OK) continue;
            std::string_view typed = Name.clipped();
            // An entry of blanks alone makes find_first_not_of return npos; min brings that down
            // to the whole length, so typed ends up empty instead of being cut out of range. For "
            // Smith" the first nonblank is at 2, so two characters go and "Smith" is left.
            typed.remove_prefix(std::min(typed.size(), typed.find_first_not_of(' ')));
            if (typed.empty()) {
                Exclaim("A saved search needs a name.");
                window.select(SEARCHNAME);
                continue;
            }
            Result = Utf8(typed);
            break;
        }
        window.close();
        return Result;
    }
};

// Searches holds the whole list, Lines only the rows on screen, and Row is the buffer each row
// passes through. Row, Lines and window must stay in this order, since each is built with the
// address of the one before it.
struct SearchList {
    // The queue reads this struct by offset: NAME at 0 for 40 bytes, WORDS at 40 for 255. A change
    // of size or order here must be made in the field list of Lines too.
    struct Line {
        rt::Str<40> NAME;
        rt::Str<255> WORDS;
    } Row{};
    rt::Queue Lines{
        &Row, sizeof Row, {{"NAME", rt::Type::String, 0, 40}, {"WORDS", rt::Type::String, 40, 255}}};
    rt::Window window =
        rt::Window::load("TEST$test004", "UPDATECUSTOMER$SEARCHLISTWINDOW", {{"?SEARCHLIST", {}, &Lines}});
    std::vector<SavedSearch> Searches;
    int Top = 0, At = 0;  // the first search shown, the highlighted one, from 0
    std::optional<SavedSearch> Result;

    std::optional<SavedSearch> run() {
        // Read before the window opens, so that a failure or an empty list shows just its message.
        if (!Read()) return std::nullopt;
        if (Searches.empty()) {
            Exclaim("No search has been saved yet.");
            return std::nullopt;
        }
        window.open();
        // A double click on the list then arrives as EVENT_ALERTKEY, which ListEvent takes as
        // Open.
        window.alert(UPDATECUSTOMER_SEARCHLISTWINDOW::SEARCHLIST, rt::KEY_MOUSELEFT2);
        Show();
        window.select(UPDATECUSTOMER_SEARCHLISTWINDOW::SEARCHLIST);
        EventLoop();
        window.close();
        return Result;
    }

    bool Read() {
        std::string error;
        if (ListSearches(Searches, &error)) return true;
        Exclaim("The saved searches cannot be read: " + Latin1OrAsIs(error));
        return false;
    }

    // At least 1, even if the list reports no rows: with 0 the lower bound in Show would be At +
    // 1, above its upper bound At, which std::clamp does not allow.
    int Page() const {
        return std::max<int>(
            1, int(window.prop_int(UPDATECUSTOMER_SEARCHLISTWINDOW::SEARCHLIST, rt::PROP_ITEMS)));
    }

    // The page around the highlighted search.
    void Show() {
        int count = int(Searches.size());
        // Callers may hand over a position before the first or past the last search; it is brought
        // back into the list here, and to 0 when the list is empty.
        At = std::clamp(At, 0, std::max(0, count - 1));
        int page = Page();
        // Top moves only as far as needed to keep the highlight on the page. With 10 rows, Top 0
        // and At 12, the lower bound is 3, so searches 3 to 12 are shown.
        Top = std::clamp(Top, std::max(0, At - page + 1), At);
        Lines.free();
        for (int n = Top; n < std::min(count, Top + page); ++n) {
            Row.NAME = Latin1OrAsIs(Searches[std::size_t(n)].name);
            Row.WORDS = Latin1OrAsIs(CriteriaInWords(Searches[std::size_t(n)]));
            Lines.append();
        }
        window.display();
        // Rows of the list count from 1 within the page: At 12 with Top 3 is row 10.
        if (count) window.select(UPDATECUSTOMER_SEARCHLISTWINDOW::SEARCHLIST, At - Top + 1);
    }

    void Move(int to) {
        At = to;
        Show();
    }

    void EventLoop() {
        using namespace UPDATECUSTOMER_SEARCHLISTWINDOW;
        while (window.accept()) {
            int e = window.event();
            if (e == rt::EVENT_CLOSEWINDOW || e == rt::EVENT_CLOSEDOWN) return;
            // The list's events go to ListEvent before the test for EVENT_ACCEPTED, which would
            // drop scrolling and selection.
            if (window.control() == SEARCHLIST) {
                ListEvent(e);
                if (Result) return;
                continue;
            }
            if (e != rt::EVENT_ACCEPTED) continue;
            switch (window.control()) {
                case SEARCHLIST_OPEN:
                    Choose();
                    if (Result) return;
                    break;
                case SEARCHLIST_RENAME:
                    Rename();
                    break;
                case SEARCHLIST_DELETE:
                    Delete();
                    break;
                case SEARCHLIST_CANCEL:
                    window.post(rt::EVENT_CLOSEWINDOW);
                    break;
            }
            // Deleting the last search, or a failed reread, leaves nothing to show. Leaving here
            // also keeps Rename and Delete from indexing an empty list.
            if (Searches.empty()) return;
        }
    }

    void ListEvent(int e) {
        int page = Page(), last = int(Searches.size()) - 1;
        switch (e) {
            case rt::EVENT_NEWSELECTION:
                // The choice is a row of the page, so Top is added: row 2 with Top 3 is search 4.
                At = Top + window.choice(UPDATECUSTOMER_SEARCHLISTWINDOW::SEARCHLIST) - 1;
                break;
            case rt::EVENT_SCROLLUP:
                return Move(At - 1);
            case rt::EVENT_SCROLLDOWN:
                return Move(At + 1);
            case rt::EVENT_PAGEUP:
                // Top moves along with At, so the highlight keeps its row where it can: with 10
                // rows, Top 20 and At 25 become 10 and 15. Show alone would move Top no further
                // than needed.
                Top = std::max(0, Top - page);
                return Move(At - page);
            case rt::EVENT_PAGEDOWN:
                // Top stops where the last page is full: of 30 searches at 10 a page it goes no
                // further than 20.
                Top = std::min(std::max(0, last - page + 1), Top + page);
                return Move(At + page);
            case rt::EVENT_SCROLLTOP:
                return Move(0);
            case rt::EVENT_SCROLLBOTTOM:
                return Move(last);
            case rt::EVENT_ROOMFORROWS:
                // Show asks for the number of rows again, so the page is refilled to the list's
                // present height.
                return Show();
            case rt::EVENT_ALERTKEY:
                if (window.keycode() == rt::KEY_MOUSELEFT2) Choose();
                break;
        }
    }

    void Choose() {
        if (!Searches.empty()) Result = Searches[std::size_t(At)];
    }

    void Rename() {
        // A copy, not a reference: Reread replaces Searches and still needs the name afterwards.
        const std::string from = Searches[std::size_t(At)].name;
        std::optional<std::string> to = ASKSEARCHNAME("Rename Search", from);
        // An unchanged name must stop here, since RenameSearch would find it taken by the search
        // itself.
        if (!to || *to == from) return;
        std::string error;
        bool renamed = RenameSearch(from, *to, &error);
        if (!renamed) Exclaim("The search cannot be renamed: " + Latin1OrAsIs(error));
        // Read again even after a failure, as the search may be gone from the store. The list is
        // in name order, so a renamed search can move, and the highlight follows it.
        Reread(renamed ? *to : from);
    }

    void Delete() {
        const std::string name = Searches[std::size_t(At)].name;
        if (rt::message("Delete the saved search \"" + Latin1OrAsIs(name) + "\"?", "", rt::ICON_EXCLAMATION,
                        rt::BUTTON_YES | rt::BUTTON_NO, rt::BUTTON_NO) != rt::BUTTON_YES)
            return;
        std::string error;
        if (!DeleteSearch(name, &error)) Exclaim("The search cannot be deleted: " + Latin1OrAsIs(error));
        // After a delete the name is not found and At stays, which puts the highlight on the
        // search that followed. If the last of 5 went, Show brings At from 4 to 3.
        Reread(name);
    }

    // The list as the store now has it, the highlight on `name` or where it was.
    void Reread(const std::string& name) {
        // A failed read may leave part of the list behind; clearing it makes EventLoop end the
        // dialog.
        if (!Read()) Searches.clear();
        for (std::size_t n = 0; n < Searches.size(); ++n)
            if (Searches[n].name == name) At = int(n);
        Show();
    }
};

}  // namespace

std::optional<std::string> ASKSEARCHNAME(std::string_view title, std::string_view initial) {
    return AskName{}.run(title, initial);
}

std::optional<SavedSearch> OPENSAVEDSEARCH() {
    return SearchList{}.run();
}
