// Reports built from definitions: a page header, detail and footer bands of texts, lines, boxes,
// check boxes and fields shown through their pictures, placed in thousandths of an inch. A run
// draws its pages one by one into page images (pages.h) listed in a queue, never holding more
// than the page being drawn; printing replays them on the printer the user chooses.
//
//   rt::Report r = rt::Report::load("PROG$mod", "PROC$REPORT", {{"?CUS:LNAME", var}, ...});
//   r.open(); r.preview(pages);
//   r.print(r.number("?DETAIL"));  ...  // once per record
//   r.end_page(); if (wanted) r.print_pages(); r.close(); pages.free();
#pragma once

#include <QPageLayout>
#include <QSize>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/core/definitions.h"

namespace rt {

class Queue;

class Report {
  public:
    Report();
    Report(Report&&) noexcept;
    Report& operator=(Report&&) noexcept;
    ~Report();  // closes the report if it is open

    // Definitions live beside the window definitions (module "PROG$mod" is ":/PROG/mod.json").
    // The bands and controls with a use name are numbered 1, 2, 3 ... in definition order, each
    // band before its controls, as the controls of a window are; controls are bound by use name.
    // A missing structure or a bad picture is a programming error.
    static Report load(std::string_view module, std::string_view structure,
                       std::initializer_list<Bind> binds = {});

    void open();
    void close();  // a run without a queue of its own prints its pages here
    bool is_open() const;

    // The pages go to page images listed in `pages` (the file name in each row's first field)
    // instead of straight to the printer.
    void preview(Queue& pages);
    // The number of the band or control with this use name; 0 when there is none.
    int number(std::string_view use) const;
    // Prints a band, by its number, from the bound variables as they are now. A detail band that
    // does not fit on the rest of the page starts a new page, which begins with the page header.
    // False when a page cannot be written, with AccessDenied and "A page of the report cannot be
    // written: " and why as the error's text (core/error.h).
    bool print(int band);
    // Ends the page being printed, with its footer; nothing when no page is begun. False as print().
    bool end_page();
    // Sends the pages of the queue to the printer chosen in the system's print dialog (the shared
    // printer, as the printer set-up left it); the calling thread waits for the answer. False when
    // the user cancels (no error) or printing fails (the error set, pages.h).
    // Yields: other window threads may run.
    bool print_pages();
    int pages() const;  // pages finished so far
    // The paper a run prints on (paper.h): chosen when its pages begin.
    QPageLayout layout() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace rt
