// The control numbers the procedures and their tests share, against the window definitions: each
// named number must be the one the definition gives its use name.
#include <gtest/gtest.h>

#include "app/controls.h"
#include "app/program.h"
#include "runtime/report/report.h"
#include "runtime/testdriver.h"
#include "runtime/window/window.h"

namespace {

struct Named {
    const char* use;
    int number;
};

struct WindowControls {
    const char* module;
    const char* structure;
    std::vector<Named> controls;
};

const WindowControls windows[] = {
    {"TEST$test001",
     "MAIN$APPFRAME",
     {{"?BROWSECUSTOMERS", MainFrame::BROWSECUSTOMERS},
      {"?PRINTCUSTOMERS", MainFrame::PRINTCUSTOMERS},
      {"?PRINTSETUP", MainFrame::PRINTSETUP},
      {"?EXIT", MainFrame::EXIT},
      {"?CUT", MainFrame::CUT},
      {"?COPY", MainFrame::COPY},
      {"?PASTE", MainFrame::PASTE},
      {"?TILE", MainFrame::TILE},
      {"?CASCADE", MainFrame::CASCADE},
      {"?ARRANGE", MainFrame::ARRANGE},
      {"?HELPINDEX", MainFrame::HELPINDEX},
      {"?HELPSEARCH", MainFrame::HELPSEARCH},
      {"?HELPONHELP", MainFrame::HELPONHELP},
      {"?ABOUT", MainFrame::ABOUT}}},
    {"TEST$test002",
     "BROWSECUSTOMERS$BROWSEWINDOW",
     {{"?LIST", BrowseWindow::LIST},
      {"?INSERT", BrowseWindow::INSERT},
      {"?CHANGE", BrowseWindow::CHANGE},
      {"?DELETE", BrowseWindow::DELETE},
      {"?SELECT", BrowseWindow::SELECT},
      {"?CLOSE", BrowseWindow::CLOSE},
      {"?QBE", BrowseWindow::QBE},
      {"?OPTFILTERBUTTON", BrowseWindow::OPTFILTERBUTTON}}},
    {"TEST$test003",
     "PRINTCUSTOMERS$PROGRESSWINDOW",
     {{"?PROGRESS:USERSTRING", ReportProgressWindow::USERSTRING},
      {"?PROGRESS:THERMOMETER", ReportProgressWindow::THERMOMETER},
      {"?PROGRESS:PCTTEXT", ReportProgressWindow::PCTTEXT},
      {"?PROGRESS:CANCEL", ReportProgressWindow::CANCEL}}},
    {"test$test",
     "REPORTPREVIEW$PREVIEWWINDOW",
     {{"?IMAGE1", PreviewWindow::IMAGE1},
      {"?IMAGE1PAGE", PreviewWindow::IMAGE1PAGE},
      {"?IMAGE2", PreviewWindow::IMAGE2},
      {"?IMAGE2PAGE", PreviewWindow::IMAGE2PAGE},
      {"?PREVIEWPREVIOUSPAGE", PreviewWindow::PREVIEWPREVIOUSPAGE},
      {"?PREVIEWNEXTPAGE", PreviewWindow::PREVIEWNEXTPAGE},
      {"?PREVIEWPRINT", PreviewWindow::PREVIEWPRINT},
      {"?PREVIEWCLOSE", PreviewWindow::PREVIEWCLOSE}}},
    {"TEST$test004",
     "UPDATECUSTOMER$FORMWINDOW",
     {{"?ACTIONMESSAGE", FormWindow::ACTIONMESSAGE},
      {"?CUS:LNAME", FormWindow::LNAME},
      {"?CUS:FNAME", FormWindow::FNAME},
      {"?CUS:CITY", FormWindow::CITY},
      {"?CUS:STATE", FormWindow::STATE},
      {"?CUS:ZIP", FormWindow::ZIP},
      {"?CUS:PHONE", FormWindow::PHONE},
      {"?CUS:BIRTHDAY", FormWindow::BIRTHDAY},
      {"?CUS:SALES", FormWindow::SALES},
      {"?CUS:SEX", FormWindow::SEX},
      {"?CUS:RETIRED", FormWindow::RETIRED},
      {"?CUS:COMMENTS", FormWindow::COMMENTS},
      {"?QBEHELP", FormWindow::QBEHELP},
      {"?QBEWORK", FormWindow::QBEWORK},
      {"?OK", FormWindow::OK},
      {"?CANCEL", FormWindow::CANCEL}}},
    {"TEST$test004",
     "UPDATECUSTOMER$PROGRESSWINDOW",
     {{"?PROGRESS:USERSTRING", ProgressWindow::USERSTRING},
      {"?PROGRESS:THERMOMETER", ProgressWindow::THERMOMETER},
      {"?PROGRESS:PCTTEXT", ProgressWindow::PCTTEXT},
      {"?PROGRESS:CANCEL", ProgressWindow::CANCEL}}},
    {"TEST$v_qbe",
     "ASKMATCHTYPE_$WINDOW",
     {{"?LOC:MATCHTYPE", AskMatchTypeWindow::GROUP},
      {"?LOC:MATCHTYPE:IGNOREFIELD", AskMatchTypeWindow::FIRSTCHOICE},
      {"?LOC:MATCHTYPE:EQYRMTH", AskMatchTypeWindow::FIRSTCHOICE + 17},
      {"?OKBUTTON", AskMatchTypeWindow::OKBUTTON},
      {"?CANCELBUTTON", AskMatchTypeWindow::CANCELBUTTON}}},
    {"TEST$v_qbe",
     "QBETASK_$WINDOW",
     {{"?EDITBUTTON", QbeTaskWindow::EDITBUTTON},
      {"?SELECTBUTTON", QbeTaskWindow::SELECTBUTTON},
      {"?UNSELECTBUTTON", QbeTaskWindow::UNSELECTBUTTON},
      {"?CANCELBUTTON", QbeTaskWindow::CANCELBUTTON}}},
    {"TEST$v_qbe",
     "GETUPPERLIMIT_$WINDOW",
     {{"?LOC:LOWER", UpperLimitWindow::LOWER},
      {"?LOC:UPPER", UpperLimitWindow::UPPER},
      {"?OKBUTTON", UpperLimitWindow::OKBUTTON},
      {"?CANCELBUTTON", UpperLimitWindow::CANCELBUTTON}}},
    {"TEST$test005", "ABOUT$WINDOW", {{"?STRING7", AboutWindow::STRING7}, {"?OK", AboutWindow::OK}}},
};

TEST(ControlsTest, EveryNamedNumberIsTheOneItsDefinitionGivesTheUseName) {
    rt::test::Driver driver;
    InitModuleData();
    for (const WindowControls& w : windows) {
        rt::ThreadId t = driver.start([&] {
            rt::Window window = rt::Window::load(w.module, w.structure);
            window.open();  // a frame numbers its menu items as it builds the menu
            for (const Named& c : w.controls)
                EXPECT_EQ(window.number(c.use), c.number) << w.structure << " " << c.use;
        });
        EXPECT_TRUE(driver.finished(t)) << w.structure;
    }
}

const WindowControls reports[] = {
    {"TEST$test003", "PRINTCUSTOMERS$REPORT", {{"?DETAIL", CustomerReportBands::DETAIL}}},
};

TEST(ControlsTest, EveryNamedBandIsTheOneItsReportGivesTheUseName) {
    for (const WindowControls& r : reports) {
        rt::Report report = rt::Report::load(r.module, r.structure);
        for (const Named& c : r.controls)
            EXPECT_EQ(report.number(c.use), c.number) << r.structure << " " << c.use;
    }
}

}  // namespace
