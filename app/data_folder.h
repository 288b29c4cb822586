// The data folder of the installed program. The build's TEST works in its working directory (run.sh
// starts it there); the installed program, started from a menu or a shell anywhere, keeps its files
// in DATA_DIR when that is set, else in a folder of its own in the user's data folder
// ($XDG_DATA_HOME, by default ~/.local/share), and fills a new one with sample customers the way
// run.sh does. The single-instance rule is per working directory, so it stays per data folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The folder from the environment: DATA_DIR (relative to the working directory), else
// $XDG_DATA_HOME/name when $XDG_DATA_HOME is an absolute path, else ~/.local/share/name. "" when
// there is no home folder to put it in.
std::string DataFolderPath(std::string_view name);

// Makes the folder at `path` unless it exists, and fills it by running the command `fill` inside
// it. Missing parents are made with mode 0700, as the XDG rules ask. The new folder is filled under
// a temporary name beside it and takes its name only once `fill` has succeeded, so a start that
// ends halfway leaves no half-filled folder; when another start made the folder meanwhile, that one
// is used. A `fill` that fails leaves the folder empty and says why in `note`. Returns why the
// folder cannot be used, "" when it can.
std::string MakeDataFolder(const std::string& path, const std::vector<std::string>& fill, std::string* note);

// The sample customers of a new folder: 500 of seed 1 by custgen beside the running program.
std::vector<std::string> SampleCustomersCommand();

// DataFolderPath, MakeDataFolder with the sample customers, then into the folder as the working
// directory. Says on standard error what went wrong; false when the program cannot start.
bool EnterDataFolder(std::string_view name);
