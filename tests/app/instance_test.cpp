// The single-instance rule against other users: nothing another user puts where the program looks
// for its running instance stops the program from starting, and the program's own socket answers
// only its own user. Other users are played by children that become nobody.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/app.h"
#include "runtime/testdriver.h"
#include "tests/scratch_dir.h"

namespace {

constexpr uid_t nobody = 65534;

// The name every start of the program in the working directory gives its socket.
std::string instance_name() {
    QByteArray folder = QDir::current().canonicalPath().toUtf8();
    QString hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16);
    return "TEST-" + std::to_string(getuid()) + "-" + hash.toStdString();
}

int bound_socket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    return fd;
}

// A server of nobody's at `path` that answers every "raise" as a running instance would, and
// tells `heard` of each one; it listens by the time this returns.
pid_t foreign_server(const std::string& path, int heard) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        int fd = bound_socket(path);
        if (chown(path.c_str(), nobody, nobody) != 0 || chmod(path.c_str(), 0777) != 0 ||
            setgid(nobody) != 0 || setuid(nobody) != 0 || listen(fd, 8) != 0)
            _exit(2);
        (void)!write(ready[1], "l", 1);
        close(ready[1]);
        for (;;) {
            int c = accept(fd, nullptr, nullptr);
            char buf[16] = {};
            if (read(c, buf, sizeof buf - 1) > 0 && std::string(buf).starts_with("raise")) {
                (void)!write(heard, "r", 1);
                (void)!write(c, "ok\n", 3);
            }
            close(c);
        }
    }
    close(ready[1]);
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1) << "the server did not start";
    close(ready[0]);
    return pid;
}

class InstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (auto& [name, value] : saved_env)
            if (const char* v = std::getenv(name)) value = v;
        std::filesystem::create_directory("run");
        std::filesystem::create_directory("tmp");
        chmod("run", 0700);
        chmod("tmp", 01777);
        setenv("XDG_RUNTIME_DIR", (dir.str() + "/run").c_str(), 1);
        setenv("TMPDIR", (dir.str() + "/tmp").c_str(), 1);
        ASSERT_EQ(pipe2(heard, O_NONBLOCK | O_CLOEXEC), 0);
    }
    void TearDown() override {
        for (auto& [name, value] : saved_env) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        if (server > 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    void start_program() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QString::fromStdString(dir.str()));
        program.start(TEST_BINARY, {});
        ASSERT_TRUE(program.waitForStarted());
    }
    // The program runs and answers this user's later starts.
    void expect_serving() {
        bool answered = driver.run_until(
            [&] { return program.state() == QProcess::NotRunning || rt::hand_to_running_instance(); }, 20000);
        EXPECT_TRUE(answered && program.state() == QProcess::Running) << "exit code " << program.exitCode();
    }
    bool nobody_heard_a_start() {
        char c;
        return read(heard[0], &c, 1) != 1;
    }

    std::pair<const char*, std::optional<std::string>> saved_env[2] = {{"XDG_RUNTIME_DIR", {}},
                                                                       {"TMPDIR", {}}};
    ScratchDir dir;
    rt::test::Driver driver;
    QProcess program;
    pid_t server = 0;
    int heard[2] = {-1, -1};
};

TEST_F(InstanceTest, AnotherUsersServerAtTheSharedTemporaryPlaceIsNotAsked) {
    server = foreign_server(dir.str() + "/tmp/" + instance_name(), heard[1]);
    start_program();
    expect_serving();
    EXPECT_TRUE(nobody_heard_a_start());
}

TEST_F(InstanceTest, AnotherUsersServerInThePrivateFolderIsNotTrusted) {
    server = foreign_server(dir.str() + "/run/" + instance_name(), heard[1]);
    start_program();
    expect_serving();
    EXPECT_TRUE(nobody_heard_a_start());
}

TEST_F(InstanceTest, ASocketLeftByAKilledInstanceIsReplaced) {
    close(bound_socket(dir.str() + "/run/" + instance_name()));
    start_program();
    expect_serving();
}

TEST_F(InstanceTest, WithoutItsOwnFolderTheProgramStartsAndAsksNobody) {
    unsetenv("XDG_RUNTIME_DIR");
    std::string squatted = dir.str() + "/tmp/TEST-" + std::to_string(getuid());
    std::filesystem::create_directory(squatted);
    ASSERT_EQ(chown(squatted.c_str(), nobody, nobody), 0);
    chmod(squatted.c_str(), 0777);
    server = foreign_server(squatted + "/" + instance_name(), heard[1]);
    // What the program decides as it starts, made here: there is no instance to hand over to, and
    // it serves none where it cannot trust the folder, so it runs on its own.
    EXPECT_FALSE(rt::hand_to_running_instance());
    rt::serve_instance();
    std::vector<std::string> sockets;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.is_socket()) sockets.push_back(e.path().string());
    EXPECT_EQ(sockets, std::vector<std::string>{squatted + "/" + instance_name()});
    struct stat st {};
    EXPECT_EQ(stat(sockets.empty() ? "" : sockets[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);  // still the other user's
    EXPECT_TRUE(nobody_heard_a_start());
}

TEST_F(InstanceTest, TheRunningInstanceIgnoresAnotherUsersStart) {
    rt::serve_instance();
    std::string path = dir.str() + "/run/" + instance_name();
    ASSERT_TRUE(std::filesystem::is_socket(path));
    // As though the folder were open to others.
    chmod(dir.str().c_str(), 0711);
    chmod("run", 0711);
    chmod(path.c_str(), 0777);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(3);
        (void)!send(fd, "raise\n", 6, MSG_NOSIGNAL);  // the server may have closed already
        char buf[8];
        _exit(read(fd, buf, sizeof buf) > 0 ? 1 : 0);  // answered, or only closed
    }
    int status = -1;
    bool ended = false;
    ASSERT_TRUE(
        driver.run_until([&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; }, 10000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
