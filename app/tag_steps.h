// The user's changes of the customers' tags as steps (module test$test). Every change the user
// makes (a hand tagging or a range in the browse, a search's select, unselect or narrowing with
// the clearing of old selections, an invert, a clearing of all tags) runs through one TagStep,
// which writes through the tag library and records each tag it changed with its state before and
// after. The last step finished can be taken back and put back again: both are the same swap,
// run in one transaction. The windows that show tags watch for changes here: the browses' marks
// and count, the frame's Undo item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "runtime/core/values.h"
#include "runtime/window/window.h"

// Posted to the windows that watch the tags after a step changed them: an event code of the
// program's own, past the runtime's.
inline constexpr int EVENT_TAGSCHANGED = 0x1000;

struct TagState {
    uint8_t tagged = 0;
    rt::Str<10> value = Blank();  // the tag's value, while tagged

    static rt::Str<10> Blank() {
        rt::Str<10> s;
        s.clear();
        return s;
    }
    bool operator==(const TagState& o) const {
        return tagged == o.tagged && (!tagged || value == o.value.view());
    }
};

struct TagChange {
    int32_t pointer;
    TagState before, after;
};

// One step under way, on the thread that runs it; only one runs at a time in the program. A step
// over many customers (Begin(true)) reads every tag once first and may then clear them all and
// tag or untag each customer once; a step by hand looks up each tag it changes. A step writes in
// slices: over many, each a batch of the tag file; by hand, one transaction. A slice is kept whole
// or not at all, and a step that met a failed write, or was cancelled, is taken back whole by
// TakeBack.
struct TagStep {
    // False when another step is under way (said in a message box).
    // Yields: other window threads may run.
    bool Begin(bool many);
    bool Tagged(int32_t pointer);  // as this step leaves it so far
    // Tags (with the empty value) or untags the customer; a tag already as asked is left alone.
    // Yields: only when the tag library reports a failed write.
    void Set(int32_t pointer, bool tagged);
    // Clears every tag, remembering each (NEWTAG_, which may run its clearing window).
    // Yields: other window threads may run.
    void ClearAll();
    void StartSlice();
    // Ends the slice; false when the step failed (reported by the tag library, or here from
    // `position`). A slice whose batch failed keeps none of its changes.
    // Yields: when the failure is reported.
    bool EndSlice(std::string_view position);
    bool Failed() const { return failed; }
    // The step becomes the one Undo takes back, when it changed anything; the watchers hear of
    // it, all but `by`, which shows its own change itself.
    void Finish(const rt::Window* by = nullptr);
    // Puts back every tag the step changed, in one transaction. False when that failed too (the
    // step then stands as it is, and is the one to undo).
    // Yields: other window threads may run.
    bool TakeBack(const rt::Window* by = nullptr);
    std::size_t Changed() const { return changes.size(); }

    std::vector<TagChange> changes;  // written and kept; then those of the slice under way
    std::size_t kept = 0;
    std::vector<TagChange> before;  // every tag when a step over many began, by pointer
    bool many = false, cleared = false, failed = false, begun = false;
    ~TagStep();

  private:
    TagState Now(int32_t pointer);
    void Record(int32_t pointer, const TagState& was, bool tagged);
};

// ---- Undo ---------------------------------------------------------------------------------------

bool CanUndoTagging();
// Swaps the tags of the last step with what they were before it (a second call puts the step back),
// in one transaction; a tag that another station changed since is left as it is, and a message
// says how many.
// Yields: other window threads may run.
void UNDOTAGGING(const rt::Window* by = nullptr);
void ForgetTagSteps();  // no step to undo any more

// ---- Steps of the Edit menu ---------------------------------------------------------------------

// Tags every untagged customer and untags every tagged one, as one step, in slices; a window shows
// how far it has come once it takes longer than one, and its Cancel leaves the tags as they were.
// Yields: other window threads may run.
void INVERTTAGS();
// Untags every customer, as one step.
// Yields: other window threads may run.
void CLEARTAGS();

// ---- Who watches ---------------------------------------------------------------------------------

// A window that shows tags hears of every step with EVENT_TAGSCHANGED until it stops watching.
void WatchTags(rt::Window* window);
void UnwatchTags(rt::Window* window);
// Tells every watcher but `by`.
void TagsChanged(const rt::Window* by);
