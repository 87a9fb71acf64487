/*
 * Runs tunerctl and other programs as child processes and collects what they print through a pipe.
 * RunProgram serves commands that end by themselves, while ServeProcess reads the console until
 * port and token are known and then leaves the pipe to a thread. From then on mutex_ guards the
 * console text shared with that thread. The chosen tool is read whenever a command line is built,
 * so SetTool has to come before the first server or command.
 */
#include "serve_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>

extern char** environ;

namespace serve_test {

namespace {

using Clock = std::chrono::steady_clock;

// Starts argv with stdout and stderr on a pipe; the pid, and the read end in *out.
int Spawn(const std::vector<std::string>& argv, int* out) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child: the pipe must be copied to 1 and 2 before its
    // own descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::vector<char*> args;
    // The pointers lead into argv's strings, which must stay unchanged until posix_spawn returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, reading would never reach the end of the pipe.
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        return -1;
    }
    *out = pipe_fds[0];
    return pid;
}

// Reads what is there within ms milliseconds; false at the end of the pipe.
bool ReadSome(int fd, std::string* into, int ms) {
    struct pollfd p = {fd, POLLIN, 0};
    // A timeout also returns true: the result means that the pipe has not ended, not that text
    // arrived.
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into->append(buffer, size_t(n));
    return true;
}

// Waits for pid up to timeout_s seconds; its exit status, -1 when it did not end.
int WaitFor(int pid, int timeout_s) {
    auto until = Clock::now() + std::chrono::seconds(timeout_s);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        // A child ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() > until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

namespace {

Tool& ChosenTool() {
    // Built at first use, so it does not depend on the order in which static objects are
    // initialised.
    static Tool tool{{TUNERCTL_BINARY}, ""};
    return tool;
}

}  // namespace

const Tool& TheTool() { return ChosenTool(); }

void SetTool(const Tool& tool) { ChosenTool() = tool; }

std::vector<std::string> Tunerctl(const std::string& board, const std::vector<std::string>& args) {
    std::vector<std::string> argv = TheTool().command;
    argv.push_back("--board");
    argv.push_back(TheTool().path_prefix + board);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output, int timeout_s) {
    int out = -1;
    int pid = Spawn(argv, &out);
    if (pid < 0) return -1;
    auto until = Clock::now() + std::chrono::seconds(timeout_s);
    // The pipe is emptied before the wait, because a child that fills it would block and never
    // end. Text is appended to output, so a caller that reuses the string clears it first.
    while (Clock::now() < until && ReadSome(out, output, 100)) {}
    close(out);
    int status = WaitFor(pid, 1);
    if (status < 0) {
        kill(pid, SIGKILL);
        // This only reaps the killed child; status stays -1 for the caller.
        WaitFor(pid, 5);
    }
    return status;
}

long ResidentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// An early return leaves port_ at 0, which is how started() reports the failure.
ServeProcess::ServeProcess(const std::vector<std::string>& global, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = TheTool().command;
    bool own_board = true;
    for (const std::string& g : global)
        if (g == "--board" || g == "--cpu" || g == "--sensor" || g == "--pmics" || g == "--smbus-fault")
            own_board = false;
    if (own_board) {
        char folder[] = "/tmp/serve-board-XXXXXX";
        // mkdtemp writes the final name into the array. folder_ is set only on success, so the
        // destructor removes nothing else.
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        board_ = folder_ + "/board.state";
        std::string out;
        // The board made first: a server on a new board would hold it
        // exclusively, as any command that makes one does.
        if (RunProgram(Tunerctl(board_, {"list"}), &out) != 0) return;
        argv.push_back("--board");
        argv.push_back(TheTool().path_prefix + board_);
    }
    argv.insert(argv.end(), global.begin(), global.end());
    argv.push_back("serve");
    argv.push_back("--port");
    // Port 0 lets the system pick a free port, and the real number is read from the console.
    argv.push_back("0");
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid_ = Spawn(argv, &out_);
    if (pid_ < 0) return;
    // The address line comes after the first sample; the token line after it.
    static const std::regex kAddress(R"(serving http://127\.0\.0\.1:([0-9]+)/)");
    static const std::regex kToken(R"(X-Tunerctl-Token: ([0-9a-f]+))");
    // The line feed is required so that a token split between two reads is not taken half.
    static const std::regex kEnd(R"((read-only;[^\n]*|X-Tunerctl-Token: [0-9a-f]+)\n)");
    auto until = Clock::now() + std::chrono::seconds(20);
    std::string text;
    while (Clock::now() < until && !std::regex_search(text, kEnd) && ReadSome(out_, &text, 100)) {}
    std::smatch m;
    if (std::regex_search(text, m, kAddress)) port_ = std::stoi(m[1]);
    if (std::regex_search(text, m, kToken)) token_ = m[1];
    // No lock is needed yet, as the thread that shares console_ starts on the next line.
    console_ = text;
    drain_ = std::thread([this] { Drain(); });
}

void ServeProcess::Drain() {
    std::string chunk;
    for (;;) {
        chunk.clear();
        // Reading goes into a local string without the lock, so Console() does not wait out the
        // poll.
        if (!ReadSome(out_, &chunk, 100)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        console_ += chunk;
    }
}

std::string ServeProcess::Console() {
    std::lock_guard<std::mutex> lock(mutex_);
    return console_;
}

bool ServeProcess::WaitConsole(const std::string& text, int timeout_s) {
    auto until = Clock::now() + std::chrono::seconds(timeout_s);
    while (Clock::now() < until) {
        if (Console().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

httplib::Client ServeProcess::Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    client.set_write_timeout(5);
    return client;
}

int ServeProcess::Stop() {
    // A second call, such as the destructor's after a test stopped the server, returns the stored
    // status.
    if (pid_ < 0) return status_;
    kill(pid_, SIGINT);
    status_ = WaitFor(pid_, 20);
    if (status_ < 0) {
        kill(pid_, SIGKILL);
        WaitFor(pid_, 5);
    }
    pid_ = -1;
    // The thread returns at the end of the pipe, so it is joined after the child has ended and
    // before out_ is closed. The last lines are then in the console.
    if (drain_.joinable()) drain_.join();
    close(out_);
    return status_;
}

ServeProcess::~ServeProcess() {
    // The server must have ended before the folder with its board file is removed.
    Stop();
    if (!folder_.empty()) {
        std::string out;
        RunProgram({"/bin/rm", "-rf", folder_}, &out, 30);
    }
}

}  // namespace serve_test
