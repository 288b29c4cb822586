// The tag store: the two tag files with their definitions and variables, holding them open with
// the library's own messages for the troubles of opening, and the report of failed writes.
//
// Start-up: loading the library sets every variable to its starting value by static
// initialisation and registers the status windows' definitions (compiled in as resources); the
// run-time starts itself on the first call that needs it, so the library has no start-up step of
// its own and none at unload.
#include <string>

#include "runtime/opener.h"
#include "runtime/window/message.h"
#include "v_taglib/tagging.h"

namespace {

using rt::Type;

rt::Str<50> DiskName(std::string_view name) {
    rt::Str<50> s;
    s = name;
    return s;
}

// String keys compare exactly: a value or position that differs in case is another tag.
const rt::FileDef tagfile_def{
    "TAGFILE",
    "TF_",
    sizeof(struct TF_),
    {
        {"USR", Type::Long, offsetof(struct TF_, USR), 4},
        {"TBL", Type::Short, offsetof(struct TF_, TBL), 2},
        {"PTR", Type::Long, offsetof(struct TF_, PTR), 4},
        {"VAL", Type::String, offsetof(struct TF_, VAL), 10},
    },
    {
        {"PTRKEY", {0, 1, 2}, true, false},
        {"VALKEY", {0, 1, 3}, false, false},
    },
    nullptr,
    0,
    false,  // tags are deleted often; nothing in them needs zeroing
};

const rt::FileDef tagfilepos_def{
    "TAGFILEPOS",
    "TP_",
    sizeof(struct TP_),
    {
        {"USR", Type::Long, offsetof(struct TP_, USR), 4},
        {"TBL", Type::Short, offsetof(struct TP_, TBL), 2},
        {"POS", Type::String, offsetof(struct TP_, POS), 256},
        {"VAL", Type::String, offsetof(struct TP_, VAL), 10},
    },
    {
        {"POSKEY", {0, 1, 2}, true, false},
        {"VALKEY", {0, 1, 3}, false, false},
    },
    nullptr,
    0,
    false,
};

}  // namespace

namespace TAGFILE {
rt::Str<50> NAME = DiskName("TagFile_.TPS");
uint8_t ACCESS = 0x42;
int32_t USED = 0;
}  // namespace TAGFILE

namespace TAGFILEPOS {
rt::Str<50> NAME = DiskName("TagFileP.TPS");
uint8_t ACCESS = 0x42;
int32_t USED = 0;
}  // namespace TAGFILEPOS

struct TF_ TF_ {};
struct TP_ TP_ {};
rt::File TAGFILE_(tagfile_def, &TF_, nullptr, rt::var(TAGFILE::NAME));
rt::File TAGFILEPOS_(tagfilepos_def, &TP_, nullptr, rt::var(TAGFILEPOS::NAME));

int32_t* UserReference = nullptr;

int32_t CurrentUser() {
    return UserReference ? *UserReference : 0;
}

// ---- Holding and opening a tag file ------------------------------------------------------------

namespace {

// {E} is the error text, {N} the file's name.
struct MessageDef {
    const char* caption;
    std::string_view icon;
    const char* text;
    int buttons;
};

// The library's message for each trouble of opening, in the order of rt::OpenTrouble.
const MessageDef messages[] = {
    {"Invalid File", rt::ICON_ASTERISK, "Error: ({E}) accessing {N}.  Press OK to end this application.",
     rt::BUTTON_OK},
    {"Invalid Key", rt::ICON_EXCLAMATION, "{N} key file is invalid.  Do you want to rebuild the key?",
     rt::BUTTON_YES | rt::BUTTON_NO},
    {"Key Rebuild Error", rt::ICON_ASTERISK,
     "Error: ({E}) repairing key for {N}.  Press OK to end this application.", rt::BUTTON_OK},
    {"File Creation Error", rt::ICON_ASTERISK,
     "Error: ({E}) creating {N}.  Press OK to end this application.", rt::BUTTON_OK},
    {"File Creation Error", rt::ICON_ASTERISK,
     "Error: ({E}) opening created file:{N}.  Press OK to end this application.", rt::BUTTON_OK},
    {"File Access Error", rt::ICON_ASTERISK, "File ({N}) could not be opened.  Error: {E}.", rt::BUTTON_OK},
};

// The last error as the messages show it; for a driver error, the driver's own text and code;
// then the system's word on it, when it has one.
std::string ErrorText() {
    bool driver = rt::error_code() == rt::DriverError;
    std::string text(rt::clip(driver ? rt::file_error() : rt::error_text()));
    text += " (" + std::to_string(driver ? rt::file_error_code() : rt::error_code()) + ")";
    if (std::string cause = rt::error_cause(); !cause.empty()) text += ": " + cause;
    return text;
}

// Shows the message about the file, its first button the default. The library goes on only after
// Yes to the rebuild question: a tag file it cannot open ends the program.
bool FileMessage(rt::OpenTrouble trouble, const rt::File& file) {
    const MessageDef& def = messages[int(trouble)];
    std::string text = def.text;
    for (auto [mark, value] : {std::pair<std::string_view, std::string>{"{E}", ErrorText()},
                               std::pair<std::string_view, std::string>{"{N}", file.name()}}) {
        if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
    }
    int button = rt::message(text, def.caption, def.icon, def.buttons);
    return trouble == rt::OpenTrouble::KeysInvalid && button == rt::BUTTON_YES;
}

}  // namespace

void UseTagFile(const TagStore& store) {
    rt::hold_file(store.file, store.used, store.access, FileMessage);
}

void ReleaseTagFile(const TagStore& store) {
    rt::release_file(store.file, store.used);
}

// ---- Failed writes ------------------------------------------------------------------------------

bool ReportUnexpectedError(std::string_view position) {
    int code = rt::error_code();
    if (code == 0) return false;
    std::string text = "Unexpected Error #" + std::to_string(code) + ": \"" +
                       std::string(rt::clip(rt::error_text())) + "\" at Code Position: \"" +
                       std::string(position) + "\".";
    // A full disk or a read-only folder is what the user can mend: the system's own words say it,
    // or else the driver's.
    std::string cause = rt::error_cause();
    if (cause.empty() && code == rt::DriverError && rt::error_in_storage())
        cause = rt::clip(rt::file_error());
    if (!cause.empty()) text += "  Cause: " + cause + ".";
    // The caller still sees what failed once the user goes on, whatever ran meanwhile.
    rt::ErrorState failure = rt::error_state();
    rt::stop(text);
    rt::set_error(failure);
    return true;
}
