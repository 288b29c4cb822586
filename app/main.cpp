// Start-up of TEST: the run-time starts the program body on the first window thread; a second
// start only brings the running frame to the front. For scripts, `TEST --report-pdf FILE
// [--tagged] [--progress]` writes the customer report into a PDF file and `TEST --export-csv FILE
// [--tagged]` the customers into a CSV file, and each ends, without a window and without touching
// a running instance. The installed program is a build of this file of its
// own that keeps its files in the user's data folder (app/data_folder.h) instead of the working
// directory.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/data_folder.h"
#include "app/export.h"
#include "app/program.h"
#include "app/report.h"
#include "runtime/app.h"
#include "runtime/core/stop_signals.h"

namespace {

const rt::ProgramInfo Program{"TEST", ":/TEST/help.html"};

// The installed program's data folder and desktop entry; the build's TEST has neither.
#ifndef VQ_DATA_FOLDER
#define VQ_DATA_FOLDER ""
#define VQ_DESKTOP_ENTRY ""
#endif
constexpr std::string_view DataFolder = VQ_DATA_FOLDER;

// The runs for scripts: the report into a PDF file, and the export into a CSV file.
struct Script {
    std::string_view option;
    const char* usage;
    bool progress;  // whether it takes --progress
    int (*run)(const std::string& file, bool tagged, bool progress, std::string* error);
};

constexpr Script Scripts[] = {
    {"--report-pdf", "usage: TEST --report-pdf FILE [--tagged] [--progress]", true,
     [](const std::string& file, bool tagged, bool progress, std::string* error) {
         return PrintCustomersToPdf(file, tagged, progress, error);
     }},
    {"--export-csv", "usage: TEST --export-csv FILE [--tagged]", false,
     [](const std::string& file, bool tagged, bool, std::string* error) {
         return ExportCustomersToCsv(file, tagged, error);
     }},
};

int RunScript(const Script& script, int argc, char** argv) {
    std::string file;
    bool tagged = false, progress = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == script.option && i + 1 < argc && file.empty())
            file = argv[++i];
        else if (a == "--tagged")
            tagged = true;
        else if (a == "--progress" && script.progress)
            progress = true;
        else
            file.clear(), i = argc;
    }
    if (file.empty()) {
        std::fprintf(stderr, "%s\n", script.usage);
        return 2;
    }
    if (!DataFolder.empty()) {
        file = std::filesystem::absolute(file).string();  // where the user is, not the data folder
        if (!EnterDataFolder(DataFolder)) return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);  // no window is ever shown
    rt::set_program(Program);
    rt::ensure_started();
    rt::catch_stop_signals();  // the run asks as it goes, and ends as on a failure
    InitModuleData();
    std::string error;
    int rc = rt::run_on_window_thread([&] { return script.run(file, tagged, progress, &error); });
    if (rc != 0) std::fprintf(stderr, "TEST: %s\n", error.c_str());
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const Script& script : Scripts)
            if (argv[i] == script.option) return RunScript(script, argc, argv);
    if (!DataFolder.empty() && !EnterDataFolder(DataFolder)) return 1;
    QGuiApplication::setDesktopFileName(VQ_DESKTOP_ENTRY);  // the menu entry a desktop shows it under
    return rt::run_program(argc, argv, Program, [] {
        InitModuleData();
        MAIN();
    });
}
