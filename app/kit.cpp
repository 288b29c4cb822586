// The program's opener and file holds: the runtime's sequence of opening, told with the
// program's standard file messages.
#include "app/kit.h"

#include "runtime/core/picture.h"
#include "runtime/opener.h"
#include "runtime/window/message.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

namespace {

constexpr uint8_t ReadWriteDenyNone = 0x42;
constexpr uint8_t ReadOnly = 0x40;  // read only, deny none

// The standard message for each trouble, in the order of rt::OpenTrouble.
constexpr int32_t TroubleMessages[] = {1, 2, 3, 4, 5, 30};

// Messages 1 to 5 stop the program themselves, the rebuild question after No; after message 30
// the program goes on only when the box was answered without a button.
bool FileMessage(rt::OpenTrouble trouble, const rt::File& file) {
    int32_t button = SHOWMESSAGE(TroubleMessages[int(trouble)], file.name());
    return trouble != rt::OpenTrouble::OpenFailed || button == 0;
}

}  // namespace

void OPENORCREATE(rt::File& file, std::optional<uint8_t> mode) {
    rt::open_or_create(file, mode.value_or(ReadWriteDenyNone), FileMessage);
}

void HoldFile(rt::File& file, int32_t& used, std::optional<uint8_t> mode) {
    rt::hold_file(file, used, mode.value_or(ReadWriteDenyNone), FileMessage);
}

void ReleaseFile(rt::File& file, int32_t& used) {
    rt::release_file(file, used);
}

void CheckTagsAreCustomers() {
    if (TagsBelongTo(CustomerTags, CUSTOMER.identity()))
        rt::message("The tags were made for another customer file and have been cleared.", {},
                    rt::ICON_EXCLAMATION);
}

namespace {

// A hold that reports what keeps the file from opening instead of asking.
bool HoldReadOnly(rt::File& file, int32_t& used) {
    if (used == 0) {
        file.open(ReadOnly);
        if (rt::error_code() != rt::NoError) return false;
    }
    ++used;
    return true;
}

bool OpenFailed(const rt::File& file, std::string* error) {
    *error = "Cannot open " + file.name() + ": " + rt::error_text() + " (" +
             std::to_string(rt::error_code()) + ")";
    return false;
}

}  // namespace

ScriptHolds::~ScriptHolds() {
    if (Customers) ReleaseFile(CUSTOMER, CUSTOMER::USED);
    if (Tags) ReleaseFile(TAGFILE_, TAGFILE::USED);
}

bool ScriptHolds::Take(bool tagged_only, std::string_view none_tagged, std::string* error) {
    USRTAG_(&TagOwner);
    Customers = HoldReadOnly(CUSTOMER, CUSTOMER::USED);
    if (!Customers) return OpenFailed(CUSTOMER, error);
    if (!tagged_only) return true;
    Tags = HoldReadOnly(TAGFILE_, TAGFILE::USED);
    if (!Tags && rt::error_code() == rt::FileNotFound) {
        *error = none_tagged;
        return false;
    }
    if (!Tags) return OpenFailed(TAGFILE_, error);
    if (FSTTAG_(CustomerTags) != 0 && TagsOwner(CustomerTags) != CUSTOMER.identity()) {
        *error =
            "The tags were made for another customer file; the program clears them when it next opens "
            "the customer list";
        return false;
    }
    return true;
}

bool PauseBetweenSlices(rt::Slices& pace, rt::Window& progress, int cancel) {
    bool stopped = false;
    do {
        pace.pause();
        while (progress.poll()) {
            int e = progress.event();
            if ((e == rt::EVENT_ACCEPTED && progress.control() == cancel) || e == rt::EVENT_CLOSEWINDOW ||
                e == rt::EVENT_CLOSEDOWN) {
                stopped = true;
                progress.cycle();  // the work closes it
            }
        }
    } while (pace.held() && !stopped);
    return stopped;
}

void ShowTenthsCompleted(rt::Window& progress, int thermometer, int text, int64_t tenths) {
    static const rt::Picture percent = *rt::Picture::parse("N5.1");
    progress.set(thermometer, rt::PROP_WIDTH, tenths / 10);
    progress.set(text, rt::PROP_TEXT, percent.format_number(tenths, 1) + "% Completed");
}
