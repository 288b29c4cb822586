// The numbers of the controls and menu items that the window procedures and their tests name, one
// namespace per window or report. A control's number is its place among the controls with a use
// name in its window's definition (windows/test*.json), a report band's its place among the bands
// and controls with one, a menu item's the negative of its place among the menu entries with a use
// name; the names are the use names, and a test checks each number against the definition.
#pragma once

// MAIN$APPFRAME (TEST$test001): the frame's menu items. Named in full where used, since
// BROWSECUSTOMERS and ABOUT are also the procedures they start.
namespace MainFrame {
enum : int {
    BROWSECUSTOMERS = -2,
    PRINTCUSTOMERS = -4,
    PRINTSETUP = -5,
    EXIT = -6,
    CUT = -8,
    COPY = -9,
    PASTE = -10,
    TILE = -11,
    CASCADE = -12,
    ARRANGE = -13,
    HELPINDEX = -14,
    HELPSEARCH = -15,
    HELPONHELP = -16,
    ABOUT = -18,
};
}  // namespace MainFrame

// BROWSECUSTOMERS$BROWSEWINDOW (TEST$test002).
namespace BrowseWindow {
enum : int { LIST = 1, INSERT, CHANGE, DELETE, SELECT, CLOSE, QBE, OPTFILTERBUTTON };
}  // namespace BrowseWindow

// PRINTCUSTOMERS$PROGRESSWINDOW (TEST$test003).
namespace ReportProgressWindow {
enum : int { USERSTRING = 1, THERMOMETER, PCTTEXT, CANCEL };
}  // namespace ReportProgressWindow

// PRINTCUSTOMERS$REPORT (TEST$test003): the band printed once for each customer.
namespace CustomerReportBands {
enum : int { DETAIL = 3 };
}  // namespace CustomerReportBands

// REPORTPREVIEW$PREVIEWWINDOW (test$test).
namespace PreviewWindow {
enum : int {
    IMAGE1 = 1,
    IMAGE1PAGE,
    IMAGE2,
    IMAGE2PAGE,
    PREVIEWPREVIOUSPAGE,
    PREVIEWNEXTPAGE,
    PREVIEWPRINT,
    PREVIEWCLOSE
};
}  // namespace PreviewWindow

// UPDATECUSTOMER$FORMWINDOW (TEST$test004): the entries are named after their fields.
namespace FormWindow {
enum : int {
    ACTIONMESSAGE = 1,
    LNAME = 3,
    FNAME = 5,
    CITY = 7,
    STATE = 9,
    ZIP = 11,
    PHONE = 13,
    BIRTHDAY = 15,
    SALES = 17,
    SEX = 19,
    RETIRED = 22,
    COMMENTS = 24,
    QBEHELP = 25,
    QBEWORK = 26,
    OK = 27,
    CANCEL = 28,
};
}  // namespace FormWindow

// UPDATECUSTOMER$PROGRESSWINDOW (TEST$test004): the search's progress.
namespace ProgressWindow {
enum : int { USERSTRING = 1, THERMOMETER, PCTTEXT, CANCEL };
}  // namespace ProgressWindow

// ABOUT$WINDOW (TEST$test005).
namespace AboutWindow {
enum : int { STRING7 = 1, OK = 6 };
}  // namespace AboutWindow

// ASKMATCHTYPE_$WINDOW (TEST$v_qbe): the choice of match type code n is the radio FIRSTCHOICE + n.
namespace AskMatchTypeWindow {
enum : int { GROUP = 1, FIRSTCHOICE = 2, OKBUTTON = 20, CANCELBUTTON = 21 };
}  // namespace AskMatchTypeWindow

// QBETASK_$WINDOW (TEST$v_qbe).
namespace QbeTaskWindow {
enum : int { EDITBUTTON = 1, SELECTBUTTON, UNSELECTBUTTON, CANCELBUTTON };
}  // namespace QbeTaskWindow

// GETUPPERLIMIT_$WINDOW (TEST$v_qbe).
namespace UpperLimitWindow {
enum : int { LOWER = 2, UPPER = 4, OKBUTTON = 5, CANCELBUTTON = 6 };
}  // namespace UpperLimitWindow
