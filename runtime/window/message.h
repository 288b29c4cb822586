// Message boxes, cursors, the alert, and the two ways a program ends early: the stop service, which
// lets the user go on, and halt. A box makes the calling window thread wait; the other window
// threads keep running.
#pragma once

#include <string>
#include <string_view>

namespace rt {

// Buttons, or-ed into a set; a box returns the one pressed.
enum Button : int { BUTTON_OK = 1, BUTTON_YES = 2, BUTTON_NO = 4, BUTTON_RETRY = 16, BUTTON_CANCEL = 64 };

// Icons and cursors are named by 4 bytes: FF 01 and a 16-bit stock id, low byte first.
inline constexpr std::string_view ICON_EXCLAMATION{"\xFF\x01\x03\x7F", 4};  // stock id 32515
inline constexpr std::string_view ICON_ASTERISK{"\xFF\x01\x04\x7F", 4};     // stock id 32516
inline constexpr std::string_view CURSOR_WAIT{"\xFF\x01\x03\x7F", 4};

// Texts are Latin-1. An empty caption shows the program's name.
// Yields: other window threads may run.
int message(std::string_view text, std::string_view caption = {}, std::string_view icon = {},
            int buttons = BUTTON_OK, int default_button = 0);

// Shows the text; the user ends the program there or goes on, and then this returns.
// Yields: other window threads may run.
void stop(std::string_view text);
// Ends the program with exit code 0 after showing the stop text.
// Yields: other window threads may run.
[[noreturn]] void halt(std::string_view text);

// The busy cursor (CURSOR_WAIT) while long work runs; an empty designator restores the normal one.
void set_cursor(std::string_view designator);
void alert();
int alerts_sounded();  // since the process started, for tests that listen for them

}  // namespace rt
