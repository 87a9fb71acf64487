// tunerctl serve [--port P] [--bind ADDR] [--allow-set]: the monitoring page
// and its documents over the board the other commands use. Ctrl-C or SIGTERM
// (in the Windows build Ctrl-C, Ctrl-Break or closing the console) stops the
// server, then the sampler, then saves the board.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>
#endif

#include "tools/common/cli.h"
#include "tools/tunerctl/board_file.h"
#include "tools/tunerctl/serve/board_hosted.h"
#include "tools/tunerctl/serve/server.h"
#include "tools/tunerctl/serve/token.h"
#include "tools/tunerctl/tunerctl.h"

namespace {

std::mutex g_console;

void Say(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_console);
    std::printf("%s  %s\n", serve::IsoTime(serve::NowMs()).c_str(), line.c_str());
    std::fflush(stdout);
}

std::string HostName() {
    char name[256] = {0};
#if defined(_WIN32)
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return "";
#else
    if (gethostname(name, sizeof name - 1) != 0) return "";
#endif
    return name;
}

// Stops the server on the first interrupt. Natively a thread of its own
// waits for the signals that every other thread has blocked. In the Windows
// build the console's control handler stops it; when the console is being
// closed (or the system shuts down) the process ends as soon as the handler
// returns, so the handler waits there until the board is saved. Under Wine,
// SIGINT to the process arrives as CTRL_C_EVENT; SIGTERM ends Wine's process
// without a handler.
class StopOnInterrupt {
public:
    explicit StopOnInterrupt(serve::Server* server) : server_(server) {
#if defined(_WIN32)
        g_saved = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        g_server = server;
        SetConsoleCtrlHandler(Handler, TRUE);
#else
        waiter_ = std::thread([this] {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGINT);
            sigaddset(&set, SIGTERM);
            const struct timespec tick = {0, 200 * 1000 * 1000};
            while (!done_.load()) {
                int sig = sigtimedwait(&set, nullptr, &tick);
                if (sig == SIGINT || sig == SIGTERM) {
                    Say(sig == SIGINT ? "interrupt: stopping" : "terminated: stopping");
                    server_->Stop();
                    return;
                }
            }
        });
#endif
    }
    // The server stopped and the board is saved.
    void Done() {
        done_ = true;
#if defined(_WIN32)
        if (g_saved) SetEvent(g_saved);
#endif
    }
    ~StopOnInterrupt() {
        Done();
        if (waiter_.joinable()) waiter_.join();
#if defined(_WIN32)
        SetConsoleCtrlHandler(Handler, FALSE);
        g_server = nullptr;
#endif
    }
    // Called before any thread starts, so that they all inherit it.
    static void BlockSignals() {
#if !defined(_WIN32)
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
    }

private:
#if defined(_WIN32)
    // Windows gives a closing console's handlers 5 seconds.
    static constexpr DWORD kCloseWaitMs = 4500;

    static BOOL WINAPI Handler(DWORD event) {
        bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_SHUTDOWN_EVENT;
        if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && !closing) return FALSE;
        Say(closing ? "console closed: stopping" : "interrupt: stopping");
        if (serve::Server* s = g_server) s->Stop();
        if (closing && g_saved) WaitForSingleObject(g_saved, kCloseWaitMs);
        return TRUE;
    }
    static std::atomic<serve::Server*> g_server;
    static HANDLE g_saved;
#endif
    serve::Server* server_;
    std::atomic<bool> done_{false};
    std::thread waiter_;
};
#if defined(_WIN32)
std::atomic<serve::Server*> StopOnInterrupt::g_server{nullptr};
HANDLE StopOnInterrupt::g_saved = nullptr;
#endif

}  // namespace

void DeclareServe(CLI::App* sub, CommandArgs* a) {
    sub->add_option("--port", a->port, "the TCP port (0: a free one, printed at start)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    sub->add_option("--bind", a->bind,
                    "the address to listen on; the default answers this machine only, 0.0.0.0 every network "
                    "(anyone there can then read the page)")
        ->capture_default_str();
    sub->add_flag("--allow-set", a->allow_set, "allow changes through POST /api/set, with the token printed at start");
}

int RunServe(const CommandArgs& a) {
    StopOnInterrupt::BlockSignals();
    std::unique_ptr<serve::BoardLink> board = serve::MakeHostedBoardLink();
    serve::ServerConfig config;
    config.bind = a.bind;
    config.port = int(a.port);
    config.allow_set = a.allow_set;
    config.hostname = HostName();
    if (config.allow_set) {
        std::string error;
        if (!serve::MakeToken(&config.token, &error)) {
            std::fprintf(stderr, "tunerctl: no token for changes (%s); start without --allow-set\n", error.c_str());
            return 3;
        }
    }
    serve::Sampler sampler(board.get(), serve::SamplerConfig{});
    serve::Server server(&sampler, config, Say);
    std::string error;
    if (!server.Bind(&error)) {
        std::fprintf(stderr, "tunerctl: %s\n", error.c_str());
        return 3;
    }
    sampler.Start();
    Say("serving " + server.Url() + "  (data.json, metrics, history.csv)");
    if (config.bind != "127.0.0.1" && config.bind != "::1" && config.bind != "localhost")
        Say("listening on " + config.bind + ": other machines can reach this page");
    Say(BoardIsOneOff(g_options) ? std::string("board: made for this command from the board options; not saved")
                                 : "board: " + CommandBoardFile().path() +
                                       (config.allow_set ? " (saved after each change)" : " (read only)"));
    if (config.allow_set)
        Say(std::string("changes allowed with the header ") + serve::kTokenHeader + ": " + config.token);
    else
        Say("read-only; start with --allow-set to allow changes");
    StopOnInterrupt stop(&server);
    server.Run();
    sampler.Stop();
    bool saved = board->Save(&error);
    stop.Done();
    if (!saved) {
        std::fprintf(stderr, "tunerctl: the board was not saved: %s\n", error.c_str());
        return 3;
    }
    Say("stopped");
    return 0;
}
