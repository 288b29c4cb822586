// The program's opener and file holds: the runtime's sequence of opening, told with the
// program's standard file messages.
#include "app/kit.h"

#include "runtime/opener.h"
#include "runtime/window/message.h"
#include "v_taglib/tagfiles.h"

namespace {

constexpr uint8_t ReadWriteDenyNone = 0x42;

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
    constexpr int16_t CustomerTable = 1;
    if (TagsBelongTo(CustomerTable, CUSTOMER.identity()))
        rt::message("The tags were made for another customer file and have been cleared.", {},
                    rt::ICON_EXCLAMATION);
}
