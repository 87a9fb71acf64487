// `tunerctl serve` as a child process of a test: started on a free port of
// 127.0.0.1, its address and token read from its console, the console kept,
// stopped with SIGINT. Every wait is bounded. The program is the native
// tunerctl, or in the Windows build's run of the same tests tunerctl.exe
// with the real tunerplug32.dll under Wine (serve_wine_main.cpp): Wine's
// sockets are this machine's, and Wine hands SIGINT to the program as the
// console's Ctrl-C.
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace serve_test {

// How the tests start tunerctl: the program (for tunerctl.exe the Wine
// runner first) and what comes before a Unix path handed to it ("Z:" under
// Wine).
struct Tool {
    std::vector<std::string> command;
    std::string path_prefix;
};
// The tool of this test program (TUNERCTL_BINARY unless SetTool chose another).
const Tool& TheTool();
void SetTool(const Tool& tool);
// The tool's command line: tunerctl --board BOARD args...
std::vector<std::string> Tunerctl(const std::string& board, const std::vector<std::string>& args);

// Runs a program to its end (at most timeout_s seconds); its stdout and
// stderr together in *output. Returns the exit status, -1 when it did not end.
int RunProgram(const std::vector<std::string>& argv, std::string* output, int timeout_s = 60);

// The resident memory of a process, in KiB (VmRSS), 0 when unknown.
long ResidentKiB(int pid);

class ServeProcess {
public:
    // tunerctl --board FILE [global...] serve --port 0 [extra...] (TheTool),
    // on a board file of its own in a fresh folder (made as the board ships
    // before the server starts), unless global holds --board or a board
    // option.
    ServeProcess(const std::vector<std::string>& global, const std::vector<std::string>& extra);
    ~ServeProcess();

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    int pid() const { return pid_; }
    const std::string& token() const { return token_; }
    // The board file ("" for a board of the board options).
    const std::string& board() const { return board_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The console so far.
    std::string Console();
    // Waits until the console holds text (at most timeout_s seconds).
    bool WaitConsole(const std::string& text, int timeout_s = 10);
    httplib::Client Client() const;

    // SIGINT, then waits for the end (at most 20 s). The exit status, -1 when
    // it had to be killed.
    int Stop();

private:
    void Drain();

    int pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    int status_ = -1;
    std::string token_;
    std::string folder_, board_;
    std::mutex mutex_;
    std::string console_;
    std::thread drain_;
};

}  // namespace serve_test
