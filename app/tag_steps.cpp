// The user's changes of the customers' tags as steps (module test$test): a step's writes through
// the tag library with the record of what each changed, the last step's undo and redo as one swap,
// the clearing of all tags from the Edit menu, and the windows that watch the tags.
#include "app/tag_steps.h"

#include <algorithm>

#include "app/kit.h"
#include "runtime/file/file.h"
#include "runtime/window/message.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

namespace {

constexpr int WaitSeconds = 2;  // for the transaction of an undo, as for a customer's update

bool StepUnderWay = false;
std::vector<TagChange> LastStep;  // the last step finished, as it now stands
bool LastUndone = false;
std::string LastOwner;  // the customer file the tags were of then (TagsOwner)
std::vector<rt::Window*> Watchers;

// The tag of a customer as the tag file now holds it.
TagState Stored(int32_t pointer) {
    if (!GETTAG_(CustomerTags, pointer)) return {};
    return {1, TF_.VAL};
}

bool ByPointer(const TagChange& a, const TagChange& b) {
    return a.pointer < b.pointer;
}

// Every tag the tag file now holds, as the state a change starts from, by pointer.
std::vector<TagChange> EveryTag() {
    std::vector<TagChange> tags;
    for (int32_t p = FSTTAG_(CustomerTags); p != 0; p = NXTTAG_(CustomerTags))
        tags.push_back({p, {1, TF_.VAL}, {}});
    std::sort(tags.begin(), tags.end(), ByPointer);
    return tags;
}

void Write(int32_t pointer, const TagState& state) {
    if (state.tagged)
        SETTAG_(CustomerTags, pointer, state.value.b, sizeof state.value.b);
    else
        CLRTAG_(CustomerTags, pointer);
}

// Puts each tag of `changes` from the side it stands on to the other, going back (after to before,
// the last change first) or forward again, in one transaction. A tag that is no longer as that side
// left it was changed at another station meanwhile: it stays, and its change leaves the step.
// Returns how many were left so, or -1 when a write failed (reported) and nothing changed.
int SwapInOneTransaction(std::vector<TagChange>& changes, bool back) {
    rt::logout(WaitSeconds, {&TAGFILE_});
    if (ReportUnexpectedError("UndoTagging/LOGOUT")) return -1;
    std::vector<bool> left(changes.size());
    int skipped = 0;
    for (std::size_t n = 0; n < changes.size(); ++n) {
        std::size_t i = back ? changes.size() - 1 - n : n;
        const TagChange& c = changes[i];
        const TagState& from = back ? c.after : c.before;
        if (!(Stored(c.pointer) == from)) {
            left[i] = true;
            ++skipped;
            continue;
        }
        Write(c.pointer, back ? c.before : c.after);
        if (rt::error_code() != 0) {  // the tag library has said so
            rt::rollback();
            TagCountsUnknown();
            return -1;
        }
    }
    rt::commit();
    if (ReportUnexpectedError("UndoTagging/COMMIT")) {
        TagCountsUnknown();
        return -1;
    }
    std::size_t i = 0;
    std::erase_if(changes, [&](const TagChange&) { return left[i++]; });
    return skipped;
}

// The transaction gives no other window a turn, so that no other write joins it: the busy cursor
// shows while it runs.
int Swap(std::vector<TagChange>& changes, bool back) {
    rt::set_cursor(rt::CURSOR_WAIT);
    int skipped = SwapInOneTransaction(changes, back);
    rt::set_cursor({});
    return skipped;
}

void SayLeft(int skipped) {
    if (skipped <= 0) return;
    std::string text = skipped == 1
                           ? "1 tag was changed at another station meanwhile: Undo left it as it is."
                           : std::to_string(skipped) +
                                 " tags were changed at another station meanwhile: Undo left them as "
                                 "they are.";
    rt::message(text, "", rt::ICON_EXCLAMATION);
}

}  // namespace

// ---- A step -------------------------------------------------------------------------------------

bool TagStep::Begin(bool over_many) {
    if (StepUnderWay) {
        rt::message("The tags are being changed in another window.  Try again when it has finished.", "",
                    rt::ICON_EXCLAMATION);
        return false;
    }
    StepUnderWay = begun = true;
    many = over_many;
    USRTAG_(&TagOwner);
    HoldFile(TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS);
    if (many) before = EveryTag();
    return true;
}

TagStep::~TagStep() {
    if (!begun) return;
    ReleaseFile(TAGFILE_, TAGFILE::USED);
    StepUnderWay = false;
}

// A step over many knows every tag from its start: each customer changes at most once after it.
TagState TagStep::Now(int32_t pointer) {
    if (!many) return Stored(pointer);
    auto at = std::lower_bound(before.begin(), before.end(), pointer,
                               [](const TagChange& c, int32_t p) { return c.pointer < p; });
    return at != before.end() && at->pointer == pointer ? at->before : TagState{};
}

bool TagStep::Tagged(int32_t pointer) {
    return Now(pointer).tagged;
}

void TagStep::Set(int32_t pointer, bool tagged) {
    TagState was = Now(pointer);
    if (was.tagged == tagged) return;
    Write(pointer, {tagged});
    if (rt::error_code() != 0) {
        failed = true;
        return;
    }
    Record(pointer, was, tagged);
}

void TagStep::Record(int32_t pointer, const TagState& was, bool tagged) {
    TagChange c{pointer, was, {}};
    c.after.tagged = tagged;
    changes.push_back(c);
}

// What the clearing leaves (nothing, unless it was cancelled or failed) is what the step goes on
// from; a clearing that did not finish fails the step.
void TagStep::ClearAll() {
    if (before.empty()) return;
    NEWTAG_(CustomerTags);
    std::vector<TagChange> left = EveryTag();
    for (const TagChange& b : before)
        if (!std::binary_search(left.begin(), left.end(), b, ByPointer)) Record(b.pointer, b.before, false);
    kept = changes.size();
    failed = failed || !left.empty();
    before = std::move(left);
}

// A step over many writes a batch, whose merges go many in one statement but leave the library's
// count unknown; a step by hand writes in a transaction, so that the count follows it.
void TagStep::StartSlice() {
    if (many)
        TAGFILE_.stream();
    else
        rt::logout(WaitSeconds, {&TAGFILE_});
}

bool TagStep::EndSlice(std::string_view position) {
    bool undone = false;
    if (many) {
        TAGFILE_.flush();
        undone = ReportUnexpectedError(position);  // the batch was undone whole
    } else if (failed) {
        rt::rollback();
        undone = true;
    } else {
        rt::commit();
        undone = ReportUnexpectedError(position);
    }
    if (undone) {
        changes.resize(kept);
        failed = true;
        TagCountsUnknown();
    }
    kept = changes.size();
    return !failed;
}

void TagStep::Finish(const rt::Window* by) {
    changes.resize(kept);
    if (changes.empty()) return;
    LastStep = std::move(changes);
    LastUndone = false;
    LastOwner = TagsOwner(CustomerTags);
    changes.clear();
    kept = 0;
    TagsChanged(by);
}

bool TagStep::TakeBack(const rt::Window* by) {
    changes.resize(kept);
    if (changes.empty()) return true;
    int skipped = Swap(changes, true);
    if (skipped < 0) {
        Finish(by);
        return false;
    }
    SayLeft(skipped);
    changes.clear();
    kept = 0;
    TagsChanged(by);
    return true;
}

// ---- Undo ---------------------------------------------------------------------------------------

bool CanUndoTagging() {
    return !LastStep.empty();
}

// Tags cleared since because they named another customer file's records name no customer now.
void UNDOTAGGING(const rt::Window* by) {
    if (LastStep.empty()) return;
    TagStep step;
    if (!step.Begin(false)) return;
    if (TagsOwner(CustomerTags) != LastOwner) return ForgetTagSteps();
    int skipped = Swap(LastStep, !LastUndone);
    if (skipped < 0) return;
    LastUndone = !LastUndone;
    SayLeft(skipped);
    TagsChanged(by);
}

void ForgetTagSteps() {
    LastStep.clear();
    LastUndone = false;
    TagsChanged(nullptr);
}

void CLEARTAGS() {
    TagStep step;
    if (!step.Begin(true)) return;
    rt::set_cursor(rt::CURSOR_WAIT);
    step.ClearAll();
    rt::set_cursor({});
    if (step.Failed())
        step.TakeBack();
    else
        step.Finish();
}

// ---- Who watches ---------------------------------------------------------------------------------

void WatchTags(rt::Window* window) {
    Watchers.push_back(window);
}

void UnwatchTags(rt::Window* window) {
    std::erase(Watchers, window);
}

void TagsChanged(const rt::Window* by) {
    for (rt::Window* w : Watchers)
        if (w != by && w->is_open()) w->post(EVENT_TAGSCHANGED);
}
