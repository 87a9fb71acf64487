// The Windows transport: Boost.Beast's HTTP/1.1 parser and serializer over
// Asio's sockets (Winsock), header-only. A few threads run the connections;
// each connection reads one request at a time, bounded as the native server
// bounds it (request line and headers, body, a timeout on every read and
// write and on an idle kept-alive connection), and answers from the route
// table. A request that breaks a bound gets the route table's refusal and
// the connection is closed.
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "tools/tunerctl/serve/server.h"

namespace serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr unsigned kThreads = 4;
// The request line and every header together (cpp-httplib takes lines of up
// to 8 KiB each).
constexpr uint32_t kHeaderLimit = 16 * 1024;
// Requests on one connection before it is closed.
constexpr unsigned kKeepAliveMax = 100;
// How long a refused request's remaining bytes are read and dropped after
// the answer, so that the peer sees the answer rather than a reset.
constexpr std::chrono::seconds kLinger{1};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Routes& routes, const HttpLimits& limits)
        : stream_(std::move(socket)), routes_(routes), limits_(limits) {}

    void Start() {
        asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::Read, shared_from_this()));
    }

private:
    void Read() {
        parser_.emplace();
        parser_->body_limit(limits_.max_body);
        parser_->header_limit(kHeaderLimit);
        stream_.expires_after(std::chrono::seconds(limits_.timeout_s));
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code ec, size_t) {
        if (ec == http::error::end_of_stream ||
            (ec && ec.category() != http::make_error_code(http::error::bad_target).category()))
            return Close();  // the peer went, timed out, or the socket failed
        if (ec) {
            int status = ec == http::error::body_limit ? 413 : ec == http::error::header_limit ? 431 : 400;
            return Send(Routes::Refusal(status, ""), false, false, 11);
        }
        const http::request<http::string_body>& msg = parser_->get();
        HttpRequest req;
        req.method = std::string(msg.method_string());
        std::string target(msg.target());
        size_t q = target.find('?');
        req.path = DecodePath(target.substr(0, q));
        if (q != std::string::npos) req.query = target.substr(q + 1);
        for (const auto& field : msg)
            req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        req.body = msg.body();
        beast::error_code peer_error;
        tcp::endpoint peer = stream_.socket().remote_endpoint(peer_error);
        if (!peer_error) req.remote_addr = peer.address().to_string();
        bool keep = msg.keep_alive() && ++served_ < kKeepAliveMax;
        Send(routes_.Answer(req), keep, msg.method() == http::verb::head, msg.version());
    }

    void Send(const HttpResponse& answer, bool keep, bool head, unsigned version) {
        res_ = {};
        res_.version(version);
        res_.result(unsigned(answer.status));
        for (size_t i = 0; i < kDefaultHeaderCount; ++i) res_.set(kDefaultHeaders[i].first, kDefaultHeaders[i].second);
        for (const auto& h : answer.headers) res_.set(h.first, h.second);
        if (!answer.content_type.empty()) res_.set(http::field::content_type, answer.content_type);
        res_.keep_alive(keep);
        // A HEAD answer says how long the body would be and sends none.
        res_.content_length(answer.body.size());
        if (!head) res_.body() = answer.body;
        stream_.expires_after(std::chrono::seconds(limits_.timeout_s));
        http::async_write(stream_, res_, beast::bind_front_handler(&Session::OnWrite, shared_from_this(), keep));
    }

    void OnWrite(bool keep, beast::error_code ec, size_t) {
        if (ec) return Close();
        if (keep) return Read();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLinger);
        Drain();
    }

    void Drain() {
        stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->Close();
            self->Drain();
        });
    }

    void Close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    const Routes& routes_;
    const HttpLimits& limits_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> res_;
    unsigned served_ = 0;
    char drain_[1024];
};

class BeastTransport : public Transport {
public:
    BeastTransport(const Routes& routes, const HttpLimits& limits)
        : routes_(routes), limits_(limits), io_(int(kThreads)), acceptor_(io_) {}

    int Bind(const std::string& address, int port) override {
        beast::error_code ec;
        tcp::resolver resolver(io_);
        auto found = resolver.resolve(address, std::to_string(port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
        if (ec || found.empty()) return -1;
        tcp::endpoint endpoint = *found.begin();
        acceptor_.open(endpoint.protocol(), ec);
        if (ec) return -1;
        // No SO_REUSEADDR: under Windows it would let a second server take
        // the port from this one. Exclusive use instead.
        using Exclusive = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
        acceptor_.set_option(Exclusive(true), ec);
        acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            acceptor_.close(ec);
            return -1;
        }
        return acceptor_.local_endpoint().port();
    }

    void Run() override {
        Accept();
        std::vector<std::thread> threads;
        for (unsigned i = 1; i < kThreads; ++i) threads.emplace_back([this] { io_.run(); });
        io_.run();
        for (std::thread& t : threads) t.join();
    }

    // Safe from any thread, also before Run (which then returns at once).
    void Stop() override { io_.stop(); }

private:
    void Accept() {
        acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
            if (!ec) std::make_shared<Session>(std::move(socket), routes_, limits_)->Start();
            if (acceptor_.is_open()) Accept();
        });
    }

    const Routes& routes_;
    HttpLimits limits_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
};

}  // namespace

std::unique_ptr<Transport> MakeTransport(const Routes& routes, const HttpLimits& limits) {
    return std::unique_ptr<Transport>(new BeastTransport(routes, limits));
}

}  // namespace serve
