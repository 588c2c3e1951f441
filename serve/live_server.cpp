#include "serve/live_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>

#include "platform/sockets.h"
#include "serve/key_body.h"

namespace live {

namespace {

// How often an idle event stream is sent a comment, so a closed page is noticed.
constexpr auto kHeartbeat = std::chrono::seconds(10);
// Each connection has a thread of its own and serves one request. Past this many at once a new
// one is closed unanswered; past so many still sending their head, the one that has been at it
// longest is dropped, so a client that sends a byte at a time cannot crowd out the page.
constexpr size_t kMostConnections = 128;
constexpr size_t kMostWaitingHeads = 32;
constexpr size_t kMostStreams = 16;
// A request's head (its line and headers) comes whole within this, and its body within the next.
constexpr auto kHeadTime = std::chrono::seconds(5);
constexpr auto kBodyTime = std::chrono::seconds(20);
// The head's bounds: a browser's requests to this server have a dozen or two header lines.
constexpr size_t kMostHeadBytes = 32 * 1024;
constexpr size_t kMostHeaderLines = 64;
// After the answer, what the client still sends is read and dropped for a moment (a refused body of
// a track's size, sent whole), so that closing with unread bytes does not reset the connection
// before the client has read the answer.
constexpr auto kLingerTime = std::chrono::milliseconds(500);
constexpr size_t kMostLingerBytes = 32 << 20;
constexpr const char kTokenHeader[] = "X-Shotrig-Token";
constexpr const char kPreviewDataTag[] = "<script type=\"application/json\" id=\"preview-data\">";

// The paths served, and the method each takes: nothing else, and nothing of the disk.
struct Route {
    const char* path;
    const char* method;
};
constexpr Route kRoutes[] = {
    {"/", "GET"},      {"/rows", "GET"},  {"/events", "GET"},
    {"/play", "POST"}, {"/save", "POST"}, {"/export.glb", "POST"},
};

std::string NewToken() {
    std::random_device device;
    std::string token;
    for (int word = 0; word < 4; ++word) {
        char text[9];
        std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(device()));
        token += text;
    }
    return token;
}

// The same time whatever the first differing byte.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t index = 0; index < a.size(); ++index) {
        difference |= static_cast<unsigned char>(a[index] ^ b[index]);
    }
    return difference == 0;
}

bool IsJsonType(const std::string& type) {
    const std::string media = type.substr(0, type.find(';'));
    std::string lower;
    for (char c : media) {
        if (c != ' ' && c != '\t') {
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return lower == "application/json";
}

// A page that reads rows as a block says so in Accept; anything else is given JSON.
bool AcceptsBlock(const httplib::Request& request) {
    return request.get_header_value("Accept").find("application/octet-stream") != std::string::npos;
}

void Send(const Reply& reply, httplib::Response& response) {
    response.status = reply.status;
    if (!reply.attachmentName.empty()) {
        // A track's name may hold anything; the header gets letters, digits and . - _ alone.
        std::string name;
        for (char c : reply.attachmentName) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '.' || c == '-' || c == '_';
            name += plain ? c : '_';
        }
        response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    }
    response.set_content(reply.body, reply.contentType.c_str());
}

// One request on a connection, read through this stream: the head read already (and checked),
// then the body from the socket until the body's deadline.
class HeadFirstStream : public httplib::Stream {
public:
    HeadFirstStream(socket_t socket, std::string head, std::chrono::steady_clock::time_point deadline)
        : socket_(socket), inner_(socket, 1, 0, 5, 0), head_(std::move(head)), deadline_(deadline) {}

    bool is_readable() const override { return at_ < head_.size() || inner_.is_readable(); }
    bool is_writable() const override { return inner_.is_writable(); }
    ssize_t read(char* data, size_t size) override {
        if (at_ < head_.size()) {
            const size_t count = std::min(size, head_.size() - at_);
            std::memcpy(data, head_.data() + at_, count);
            at_ += count;
            return static_cast<ssize_t>(count);
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0 ||
            httplib::detail::select_read(socket_, static_cast<time_t>(left.count() / 1000000),
                                         static_cast<time_t>(left.count() % 1000000)) <= 0) {
            return -1;
        }
        return inner_.read(data, size);
    }
    ssize_t write(const char* data, size_t size) override { return inner_.write(data, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        inner_.get_remote_ip_and_port(ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        inner_.get_local_ip_and_port(ip, port);
    }
    socket_t socket() const override { return socket_; }

private:
    socket_t socket_;
    httplib::detail::SocketStream inner_;
    std::string head_;
    size_t at_ = 0;
    std::chrono::steady_clock::time_point deadline_;
};

// A thread for each connection, joined when it is done and at the end.
class ConnectionThreads : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> job) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Reap();
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([job = std::move(job), done] {
                                job();
                                *done = true;
                            }),
                            done});
    }
    void shutdown() override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Running& running : threads_) {
            running.thread.join();
        }
        threads_.clear();
    }

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void Reap() {
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (*it->done) {
                it->thread.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::mutex mutex_;
    std::list<Running> threads_;
};

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return text;
}

// The answer to a head this server will not read on: a status and nothing else.
void SendBare(socket_t socket, int status, const char* reason) {
    const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(std::strlen(reason) + 13) + "\r\n\r\n{\"error\": \"" + reason +
                             "\"}";
    httplib::detail::send_socket(socket, text.data(), text.size(), 0);
}

}  // namespace

// httplib's server with its connections taken over: one request each, whose head this reads
// first within a deadline and a bound, and whose socket Stop can shut at once.
class GuardedServer : public httplib::Server {
public:
    // Ends every connection now and takes no more.
    void CloseAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        for (const Connection& connection : connections_) {
            httplib::detail::shutdown_socket(connection.socket);
        }
    }
    size_t connections() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections_.size();
    }

private:
    struct Connection {
        socket_t socket;
        uint64_t order;
        bool readingHead;
    };

    bool process_and_close_socket(socket_t socket) override {
        if (Admit(socket)) {
            Serve(socket);
            Forget(socket);
        }
        httplib::detail::close_socket(socket);
        return true;
    }

    bool Admit(socket_t socket) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_ || connections_.size() >= kMostConnections) {
            return false;
        }
        size_t heads = 0;
        Connection* oldest = nullptr;
        for (Connection& connection : connections_) {
            if (connection.readingHead) {
                ++heads;
                if (oldest == nullptr || connection.order < oldest->order) {
                    oldest = &connection;
                }
            }
        }
        if (heads >= kMostWaitingHeads && oldest != nullptr) {
            httplib::detail::shutdown_socket(oldest->socket);
            oldest->readingHead = false;
        }
        connections_.push_back({socket, ++order_, true});
        return true;
    }
    void Forget(socket_t socket) {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.remove_if([&](const Connection& connection) { return connection.socket == socket; });
    }
    void HeadRead(socket_t socket) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Connection& connection : connections_) {
            if (connection.socket == socket) {
                connection.readingHead = false;
            }
        }
    }

    void Serve(socket_t socket) {
        std::string head;
        const int problem = ReadHead(socket, &head);
        HeadRead(socket);
        if (problem == 408) {
            SendBare(socket, 408, "the request did not come in time");
        } else if (problem == 431) {
            SendBare(socket, 431, "the request's headers are too large");
        } else if (problem == 0) {
            HeadFirstStream stream(socket, std::move(head), std::chrono::steady_clock::now() + kBodyTime);
            bool closed = true;
            try {
                // One request a connection: what a client sends after it, or after a refusal's
                // unread body, is never read as a request.
                process_request(stream, true, closed, nullptr);
            } catch (...) {
                // Nothing a request does may end the server; this connection ends unanswered.
            }
        }
        if (problem == 0 || problem == 408 || problem == 431) {
            Linger(socket);
        }
    }

    // 0 with the head (up to the blank line, and whatever came with it), 408 when it is late, 431
    // when it is too large, -1 when the client went away. A Range header is left out: every answer
    // is whole, so that no list of ranges is made into parts.
    int ReadHead(socket_t socket, std::string* head) {
        const auto deadline = std::chrono::steady_clock::now() + kHeadTime;
        std::string text;
        size_t end = std::string::npos;
        char buffer[4096];
        while ((end = text.find("\r\n\r\n")) == std::string::npos) {
            if (text.size() > kMostHeadBytes) {
                return 431;
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return 408;
            }
            const ssize_t ready =
                httplib::detail::select_read(socket, static_cast<time_t>(left.count() / 1000000),
                                             static_cast<time_t>(left.count() % 1000000));
            if (ready <= 0) {
                return ready == 0 ? 408 : -1;
            }
            const ssize_t got = httplib::detail::read_socket(socket, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                return -1;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
        if (end > kMostHeadBytes) {
            return 431;
        }
        size_t lines = 0;
        std::string kept;
        for (size_t at = 0; at < end + 2;) {
            const size_t next = text.find("\r\n", at) + 2;
            const std::string line = text.substr(at, next - at);
            if (++lines > kMostHeaderLines + 1) {
                return 431;
            }
            if (Lower(line.substr(0, 6)) != "range:") {
                kept += line;
            }
            at = next;
        }
        *head = kept + text.substr(end + 2);
        return 0;
    }

    // Closes its side, then drops what the client still sends for a moment, so it reads the answer.
    static void Linger(socket_t socket) {
        platform::ShutdownSending(static_cast<platform::SocketHandle>(socket));
        const auto until = std::chrono::steady_clock::now() + kLingerTime;
        size_t dropped = 0;
        char buffer[4096];
        while (dropped < kMostLingerBytes && std::chrono::steady_clock::now() < until) {
            const ssize_t ready = httplib::detail::select_read(socket, 0, 50000);
            if (ready < 0) {
                break;
            }
            if (ready == 0) {
                continue;
            }
            const ssize_t got = httplib::detail::read_socket(socket, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                break;
            }
            dropped += static_cast<size_t>(got);
        }
    }

    mutable std::mutex mutex_;
    std::list<Connection> connections_;
    uint64_t order_ = 0;
    bool closing_ = false;
};

struct LiveServer::Impl {
    GuardedServer server;
    std::atomic<bool> listenEnded{false};
};

Reply ErrorReply(int status, const std::string& reason) {
    Reply reply;
    reply.status = status;
    reply.body =
        nlohmann::json{{"error", reason}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return reply;
}

bool NormalAddress(const std::string& given, std::string* normal) {
    std::string text = given;
    for (char& c : text) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (text == "localhost") {
        *normal = "127.0.0.1";
        return true;
    }
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    char printed[64] = {0};
    unsigned char bytes[16];
    // inet_pton takes only the four-part decimal form of IPv4: 127.1 and 0x7f000001, which other
    // readers take, are refused rather than printed as an address the Host rule would not match.
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1 && inet_ntop(AF_INET, bytes, printed, sizeof(printed)) &&
        text == printed) {
        *normal = printed;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1 &&
        inet_ntop(AF_INET6, bytes, printed, sizeof(printed))) {
        *normal = printed;
        return true;
    }
    return false;
}

bool IsLoopback(const std::string& address) {
    std::string normal;
    return NormalAddress(address, &normal) && (normal == "::1" || normal.rfind("127.", 0) == 0);
}

std::string InsertLiveLink(const std::string& page, const std::string& link) {
    const size_t at = page.find(kPreviewDataTag);
    if (at == std::string::npos) {
        return page;
    }
    return page.substr(0, at) + link + "\n" + page.substr(at);
}

std::string LiveServer::CookieName() const { return "shotrig-" + std::to_string(port_); }

bool LiveServer::Authenticated(const httplib::Request& request) const {
    if (request.has_header(kTokenHeader)) {
        return SameText(request.get_header_value(kTokenHeader), token_);
    }
    const std::string name = CookieName() + "=";
    for (size_t index = 0; index < request.get_header_value_count("Cookie"); ++index) {
        const std::string cookies = request.get_header_value("Cookie", index);
        size_t at = 0;
        while (at < cookies.size()) {
            size_t end = cookies.find(';', at);
            end = end == std::string::npos ? cookies.size() : end;
            const size_t first = cookies.find_first_not_of(' ', at);
            if (first < end && cookies.compare(first, name.size(), name) == 0 &&
                SameText(cookies.substr(first + name.size(), end - first - name.size()), token_)) {
                return true;
            }
            at = end + 1;
        }
    }
    return false;
}

Reply LiveServer::AskForTheAddress(const std::string& why) const {
    Reply reply;
    reply.status = 403;
    reply.contentType = "text/html; charset=utf-8";
    reply.body =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Shotrig live preview</title></head>"
        "<body><p>This is shotrig-play's live preview. " +
        std::string(why.empty() ? "" : "Not served: " + why + ". ") +
        "Open the address shotrig-play printed (http://" + hostPort_ +
        "/?token=&hellip;): it carries this run's token, which only the user who started "
        "the server has.</p></body></html>";
    return reply;
}

std::optional<Reply> LiveServer::Refusal(const httplib::Request& request) const {
    // One Host, the printed one: with two, a proxy and this server could each read another.
    if (request.get_header_value_count("Host") != 1 || request.get_header_value("Host") != hostPort_) {
        return ErrorReply(403, "this server answers only requests addressed to " + hostPort_);
    }
    if (request.has_header("Origin") && request.get_header_value("Origin") != origin()) {
        return ErrorReply(403, "requests from other origins are refused");
    }
    // What browsers say of where a request comes from, for the requests that carry no Origin
    // (an image or a script of another site's page): only this page's own, or the user's.
    const std::string site = request.get_header_value("Sec-Fetch-Site");
    if (!site.empty() && site != "same-origin" && site != "none") {
        return ErrorReply(403, "requests from other sites are refused");
    }
    const Route* route = nullptr;
    bool pathKnown = false;
    for (const Route& candidate : kRoutes) {
        if (request.path == candidate.path) {
            pathKnown = true;
            if (request.method == candidate.method) {
                route = &candidate;
            }
        }
    }
    if (!pathKnown) {
        return ErrorReply(404, "not found: this server serves only its page, rows and events");
    }
    if (route == nullptr) {
        return ErrorReply(405, request.method + " is not taken here");
    }
    if (std::string(route->method) == "GET") {
        // The page itself asks for the address when it lacks the token.
        if (request.path != std::string("/") && !Authenticated(request)) {
            return ErrorReply(403, "open the address shotrig-play printed: it carries this run's token");
        }
        return std::nullopt;
    }
    if (!request.has_header(kTokenHeader) || !SameText(request.get_header_value(kTokenHeader), token_)) {
        return ErrorReply(403, "a change needs the token of this run, which the served page carries");
    }
    if (!IsJsonType(request.get_header_value("Content-Type"))) {
        return ErrorReply(415, "a change is a JSON body with Content-Type application/json");
    }
    // httplib bounds only a body of a stated length: a chunked one, or one read until the
    // connection closes, could grow without end.
    if (request.has_header("Transfer-Encoding") || request.get_header_value_count("Content-Length") != 1) {
        return ErrorReply(411, "a change states its length in Content-Length");
    }
    const std::string length = request.get_header_value("Content-Length");
    if (length.empty() || length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos) {
        return ErrorReply(400, "Content-Length is not a length");
    }
    // Refused from what it says, before a byte of it is read.
    if (std::stoull(length) > options_.mostBodyBytes) {
        return ErrorReply(413, "the body is larger than a track of the key cap");
    }
    return std::nullopt;
}

LiveServer::LiveServer(ServerOptions options, Handlers handlers)
    : options_(std::move(options)),
      handlers_(std::move(handlers)),
      token_(NewToken()),
      run_(NewToken().substr(0, 16)),
      impl_(new Impl) {
    if (options_.mostKeys == 0) {
        options_.mostKeys = kMostEditedKeys;
    }
    if (options_.mostBodyBytes == 0) {
        options_.mostBodyBytes = kMostBodyBytes;
    }
}

LiveServer::~LiveServer() { Stop(); }

std::string LiveServer::origin() const { return "http://" + hostPort_; }

size_t LiveServer::listeners() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_;
}

void LiveServer::Publish(const std::string& state) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = state;
        ++generation_;
    }
    changed_.notify_all();
}

void LiveServer::SetRules() {
    GuardedServer& server = impl_->server;
    server.new_task_queue = [] { return new ConnectionThreads; };
    server.set_payload_max_length(options_.mostBodyBytes);
    // Only this process listens on the port: no SO_REUSEPORT, which would let another share it.
    server.set_socket_options(
        [](socket_t socket) { platform::ListenAlone(static_cast<platform::SocketHandle>(socket)); });

    // Every rule that does not depend on the route, before any body is read; also asked before
    // a client that waits for "100 Continue" is told to send its body.
    server.set_expect_100_continue_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            const std::optional<Reply> refusal = Refusal(request);
            if (refusal) {
                Send(*refusal, response);
                return refusal->status;
            }
            return 100;
        });
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("X-Frame-Options", "DENY");
        response.set_header("Content-Security-Policy", "frame-ancestors 'none'");
        response.set_header("Referrer-Policy", "no-referrer");
        const std::optional<Reply> refusal = Refusal(request);
        if (refusal) {
            Send(*refusal, response);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            Send(ErrorReply(500, "the server could not answer this request"), response);
        });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) {
            const std::string reason = response.status == 413
                                           ? "the body is larger than a track of the key cap"
                                           : httplib::detail::status_message(response.status);
            Send(ErrorReply(response.status, reason), response);
        }
    });
}

void LiveServer::ServePage(const httplib::Request& request, httplib::Response& response) const {
    if (request.has_param("token")) {
        if (!SameText(request.get_param_value("token"), token_)) {
            Send(AskForTheAddress("that address carries another run's token"), response);
            return;
        }
        // The token goes into a cookie only this origin's own pages send, and out of the
        // address bar.
        response.status = 303;
        response.set_header("Set-Cookie",
                            CookieName() + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
        response.set_header("Location", "/");
        return;
    }
    if (!Authenticated(request)) {
        Send(AskForTheAddress(""), response);
        return;
    }
    const std::string link = "<script type=\"application/json\" id=\"live-data\">" +
                             nlohmann::json{{"token", token_},
                                            {"token_header", kTokenHeader},
                                            {"run", run_},
                                            {"most_keys", options_.mostKeys}}
                                 .dump() +
                             "</script>";
    response.set_content(handlers_.page(link), "text/html; charset=utf-8");
}

void LiveServer::StreamEvents(httplib::Response& response) {
    response.set_header("X-Accel-Buffering", "no");
    // What this page has been sent: nothing yet, then the generation of the last state.
    struct Stream {
        bool started = false;
        uint64_t seen = 0;
    };
    auto stream = std::make_shared<Stream>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (listeners_ >= kMostStreams) {
            Send(ErrorReply(503, "too many pages are open; close one"), response);
            return;
        }
        ++listeners_;
    }
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) {
            std::string text;
            if (!stream->started) {
                stream->started = true;
                // Which run this is, so that a page can tell its own server from another
                // that took the port after it.
                text = "retry: 1000\n\nevent: run\ndata: " + run_ + "\n\n";
                return sink.write(text.data(), text.size());
            }
            std::unique_lock<std::mutex> lock(mutex_);
            const bool news =
                changed_.wait_for(lock, kHeartbeat, [&] { return stopping_ || generation_ != stream->seen; });
            if (stopping_) {
                return false;
            }
            if (news) {
                // A new page starts from the state now, which may be newer than the page it loaded.
                stream->seen = generation_;
                text = "event: state\n";
                size_t at = 0;
                while (at <= latest_.size()) {
                    const size_t end = std::min(latest_.find('\n', at), latest_.size());
                    text += "data: " + latest_.substr(at, end - at) + "\n";
                    at = end + 1;
                }
                text += "\n";
            } else {
                text = ": still here\n\n";
            }
            lock.unlock();
            return sink.is_writable() && sink.write(text.data(), text.size());
        },
        [this](bool) {
            std::lock_guard<std::mutex> lock(mutex_);
            --listeners_;
        });
}

void LiveServer::AddRoutes() {
    GuardedServer& server = impl_->server;
    server.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
        ServePage(request, response);
    });
    server.Get("/rows", [this](const httplib::Request& request, httplib::Response& response) {
        if (handlers_.stateBlock && AcceptsBlock(request)) {
            Send(handlers_.stateBlock(), response);
            return;
        }
        response.set_content(handlers_.state(), "application/json");
    });
    server.Get("/events",
               [this](const httplib::Request&, httplib::Response& response) { StreamEvents(response); });
    const auto withKeys = [this](const std::function<Reply(const KeyBody&)>& handler) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            KeyBody body;
            std::string problem;
            if (!ParseKeyBody(request.body, options_.mostKeys, &body, &problem)) {
                Send(ErrorReply(400, problem), response);
                return;
            }
            body.blockReply = AcceptsBlock(request);
            Send(handler(body), response);
        };
    };
    const auto keysOnly = [](const std::function<Reply(const std::vector<CameraKey>&)>& handler) {
        return [handler](const KeyBody& body) { return handler(body.keys); };
    };
    server.Post("/play", withKeys(handlers_.play));
    server.Post("/save", withKeys(handlers_.save));
    server.Post("/export.glb", withKeys(keysOnly(handlers_.exportGlb)));
}

bool LiveServer::Bind(std::string* error) {
    GuardedServer& server = impl_->server;
    std::string bindAddress;
    if (!NormalAddress(options_.address, &bindAddress)) {
        *error = "cannot listen on " + options_.address +
                 ": give an IP address in its usual form (such as 127.0.0.1 or ::1) or localhost";
        return false;
    }
    if (options_.port == 0) {
        port_ = server.bind_to_any_port(bindAddress);
        if (port_ <= 0) {
            *error = "cannot listen on " + options_.address;
            return false;
        }
    } else {
        if (!server.bind_to_port(bindAddress, options_.port)) {
            *error = "cannot listen on " + options_.address + " port " + std::to_string(options_.port) +
                     " (in use, or not an address of this machine)";
            return false;
        }
        port_ = options_.port;
    }
    const bool six = bindAddress.find(':') != std::string::npos;
    hostPort_ = (six ? "[" + bindAddress + "]" : bindAddress) + ":" + std::to_string(port_);
    return true;
}

bool LiveServer::Start(std::string* error) {
    SetRules();
    AddRoutes();
    if (!Bind(error)) {
        return false;
    }
    thread_ = std::thread([this] {
        impl_->server.listen_after_bind();
        impl_->listenEnded = true;
    });
    return true;
}

void LiveServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        // The server can only be stopped once it runs.
        while (!impl_->server.is_running() && !impl_->listenEnded) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // No new connections, then every open one shut, whatever its client does: each thread
        // then ends at once, and the listening thread joins them.
        impl_->server.stop();
        impl_->server.CloseAll();
        thread_.join();
    }
}

}  // namespace live
