// The installed program's data folder: where it is, making and filling a new one, entering it.
#include "data_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

// Turns the environment into a folder path, creates and fills that folder if it is missing, and
// makes it the working directory. EnterDataFolder runs these steps in order and prints what they
// report. Failures travel as strings in which "" means success, while a separate note carries a
// problem that doesn't stop the start.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both give "", so callers treat them alike.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string home_folder() {
    std::string home = env("HOME");
    if (home.starts_with('/')) return home;
    // A missing or relative HOME falls back to the user's password entry, which may itself be
    // absent.
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : "";
}

std::string system_error(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

// Each missing folder on the way to `folder`, made for the user alone.
std::string make_parents(const fs::path& folder) {
    fs::path at;
    for (const fs::path& part : folder) {
        at /= part;
        // Existing folders, including the leading "/", answer EEXIST and keep their mode.
        if (mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
            return system_error("cannot make " + at.string(), errno);
    }
    // EEXIST also comes back for a plain file, so the finished path still has to prove to be a
    // folder.
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return folder.string() + " is not a folder";
    return "";
}

// Runs the command in `folder` and says why it failed, "" when it ended with 0. Its output is not
// the user's business; its errors go to standard error.
std::string run_in(const std::string& folder, const std::vector<std::string>& command) {
    if (command.empty()) return "no command";
    std::vector<char*> argv;
    // The pointers borrow from `command`, which outlives the spawn; the list must end with a null.
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child changes folder; this process stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The error is the return value, not errno.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return system_error("cannot run " + command[0], rc);
    int status = 0;
    // A signal can interrupt the wait; without the retry, the initial status of 0 would read as
    // success.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    return command[0] + (WIFEXITED(status) ? " ended with " + std::to_string(WEXITSTATUS(status))
                                           : " was stopped by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace

std::string DataFolderPath(std::string_view name) {
    std::error_code ec;
    if (std::string dir = env("DATA_DIR"); !dir.empty())
        return fs::absolute(dir, ec).lexically_normal().string();
    std::string data_home = env("XDG_DATA_HOME");
    if (!data_home.starts_with('/')) {
        std::string home = home_folder();
        if (home.empty()) return "";
        data_home = home + "/.local/share";
    }
    return (fs::path(data_home) / name).lexically_normal().string();
}

std::string MakeDataFolder(const std::string& path, const std::vector<std::string>& fill, std::string* note) {
    std::error_code ec;
    fs::path target = fs::absolute(path, ec).lexically_normal();
    // "/srv/data/" has an empty filename, so it is cut to "/srv/data"; otherwise the temporary
    // folder would land inside the target.
    if (target.filename().empty()) target = target.parent_path();
    const std::string folder = target.string();
    struct stat st;
    // An existing folder is accepted as it is, even when empty; `fill` runs only for a new one.
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? "" : folder + " is not a folder";
    if (std::string why = make_parents(target.parent_path()); !why.empty()) return why;

    // A sibling such as "/srv/.data-XXXXXX" shares the target's parent, since rename can't cross
    // file systems.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + "-XXXXXX")).string();
    if (!mkdtemp(temporary.data())) return system_error("cannot make a folder beside " + folder, errno);
    // The mask can be read only by setting it, so it is put back at once. With 022, the mode
    // becomes 0755 instead of mkdtemp's 0700.
    mode_t mask = umask(0);
    umask(mask);
    chmod(temporary.c_str(), 0777 & ~mask);  // as a folder made by hand
    if (std::string why = run_in(temporary, fill); !why.empty()) {
        *note = "the new data folder " + folder + " starts empty: the sample customers were not written (" +
                why + ")";
        // Drops whatever a failed command left behind before the empty folder is made again.
        fs::remove_all(temporary, ec);
        fs::create_directory(temporary, ec);
        chmod(temporary.c_str(), 0777 & ~mask);
    }
    if (rename(temporary.c_str(), folder.c_str()) == 0) return "";
    // Saved first, because the cleanup may overwrite errno.
    int code = errno;
    fs::remove_all(temporary, ec);
    // Either code may report a target that is not empty.
    if ((code == EEXIST || code == ENOTEMPTY) && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        note->clear();  // another start made it first; its folder is the one used
        return "";
    }
    return system_error("cannot make " + folder, code);
}

std::vector<std::string> SampleCustomersCommand() {
    std::error_code ec;
    // The link gives the program's full path, so the command still resolves after the child
    // changes folder.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return {(self.parent_path() / "custgen").string(), "--count", "500", "--seed", "1"};
}

bool EnterDataFolder(std::string_view name) {
    const char* program = program_invocation_short_name;
    std::string folder = DataFolderPath(name);
    if (folder.empty()) {
        std::fprintf(stderr, "%s: no home folder to keep the data in; set DATA_DIR to a folder for it\n",
                     program);
        return false;
    }
    std::string note;
    std::string why = MakeDataFolder(folder, SampleCustomersCommand(), &note);
    // Printed even when the start goes on.
    if (!note.empty()) std::fprintf(stderr, "%s: %s\n", program, note.c_str());
    if (why.empty() && chdir(folder.c_str()) != 0) why = system_error("cannot enter " + folder, errno);
    if (!why.empty()) std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    return why.empty();
}
