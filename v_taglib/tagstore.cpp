// The tag store: the two tag files with their definitions and variables, the library's own file
// opener with its messages, and the report of failed writes.
//
// Start-up: loading the library sets every variable to its starting value by static
// initialisation and registers the status windows' definitions (compiled in as resources); the
// run-time starts itself on the first call that needs it, so the library has no start-up step of
// its own and none at unload.
#include <string>

#include "runtime/message.h"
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

// ---- Holding a tag file -------------------------------------------------------------------------

void UseTagFile(const TagStore& store) {
    if (store.used == 0) OpenTagFile(store.file, store.access);
    ++store.used;
}

void ReleaseTagFile(const TagStore& store) {
    if (--store.used == 0) store.file.close();
}

// ---- Opening ------------------------------------------------------------------------------------

namespace {

enum FileMessage { Accessing, RebuildKey, RepairingKey, Creating, OpeningCreated, OpenFailed };

// {E} is the error text, {N} the file's name; `stop` is the text the program ends with after
// the message (for the rebuild question, after No).
struct MessageDef {
    const char* caption;
    std::string_view icon;
    const char* text;
    int buttons;
    const char* stop;
};

const MessageDef messages[] = {
    {"Invalid File", rt::ICON_ASTERISK, "Error: ({E}) accessing {N}.  Press OK to end this application.",
     rt::BUTTON_OK, "Invalid File!"},
    {"Invalid Key", rt::ICON_EXCLAMATION, "{N} key file is invalid.  Do you want to rebuild the key?",
     rt::BUTTON_YES | rt::BUTTON_NO, "Invalid Key!"},
    {"Key Rebuild Error", rt::ICON_ASTERISK,
     "Error: ({E}) repairing key for {N}.  Press OK to end this application.", rt::BUTTON_OK,
     "Error Rebuilding Key!"},
    {"File Creation Error", rt::ICON_ASTERISK,
     "Error: ({E}) creating {N}.  Press OK to end this application.", rt::BUTTON_OK, "File Creation Error!"},
    {"File Creation Error", rt::ICON_ASTERISK,
     "Error: ({E}) opening created file:{N}.  Press OK to end this application.", rt::BUTTON_OK,
     "File Creation Error!"},
    {"File Access Error", rt::ICON_ASTERISK, "File ({N}) could not be opened.  Error: {E}.", rt::BUTTON_OK,
     "Disk Error"},
};

// The last error as the messages show it; for a driver error, the driver's own text and code.
std::string ErrorText() {
    bool driver = rt::error_code() == rt::DriverError;
    std::string text(rt::clip(driver ? rt::file_error() : rt::error_text()));
    return text + " (" + std::to_string(driver ? rt::file_error_code() : rt::error_code()) + ")";
}

// Shows the message about the file and returns the button pressed; the first button is the
// default.
int Show(FileMessage m, const rt::File& file) {
    const MessageDef& def = messages[m];
    std::string text = def.text;
    for (auto [mark, value] : {std::pair<std::string_view, std::string>{"{E}", ErrorText()},
                               std::pair<std::string_view, std::string>{"{N}", file.name()}}) {
        if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
    }
    return rt::message(text, def.caption, def.icon, def.buttons);
}

[[noreturn]] void Fatal(FileMessage m, const rt::File& file) {
    Show(m, file);
    rt::halt(messages[m].stop);
}

}  // namespace

void OpenTagFile(rt::File& file, uint8_t access) {
    file.open(access);
    switch (rt::error_code()) {
        case rt::NoError:
        case rt::FileAlreadyOpen:
            return;
        case rt::FileNotFound:
            file.create();
            if (rt::error_code() != 0) Fatal(Creating, file);
            file.open(access);
            if (rt::error_code() != 0) Fatal(OpeningCreated, file);
            return;
        case rt::InvalidFile:
            Fatal(Accessing, file);
        case rt::KeysNeedRebuild:
            if (Show(RebuildKey, file) != rt::BUTTON_YES) rt::halt(messages[RebuildKey].stop);
            file.build();
            if (rt::error_code() != 0) Fatal(RepairingKey, file);
            file.open(access);
            if (rt::error_code() == 0) return;
            break;
        default:
            break;
    }
    Fatal(OpenFailed, file);
}

// ---- Failed writes ------------------------------------------------------------------------------

bool ReportUnexpectedError(std::string_view position) {
    int code = rt::error_code();
    if (code == 0) return false;
    rt::stop("Unexpected Error #" + std::to_string(code) + ": \"" + std::string(rt::clip(rt::error_text())) +
             "\" at Code Position: \"" + std::string(position) + "\".");
    return true;
}
