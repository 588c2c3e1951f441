/*
 * Serves one preview page over HTTP, pushes new states to the open pages and takes key changes
 * from them. A request first passes the pre-routing rules, then reaches its route, which calls one
 * of the handlers or, for /events, holds a worker as a stream. Publish stores the newest state and
 * raises a generation count; each stream waits on `changed_` and sends the state when that count
 * differs from the one it last sent. `mutex_` guards the state, the count, the number of streams
 * and the stopping flag. Start binds the port before it launches the thread, and Stop ends the
 * streams before it joins that thread.
 */
#include "apps/serve/live_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "apps/serve/key_body.h"

namespace live {

namespace {

// How often an idle event stream is sent a comment, so a closed page is noticed.
constexpr auto kHeartbeat = std::chrono::seconds(10);
// Enough workers for a handful of open pages (each event stream holds one) and their requests;
// past this many streams a page is told to wait, so that requests still find a worker.
constexpr size_t kWorkers = 24;
// With all streams taken, 24 - 16 = 8 workers remain for the other requests.
constexpr size_t kMostStreams = 16;
constexpr const char kTokenHeader[] = "X-Shotrig-Token";
// InsertLiveLink searches for this text, so it has to match the tag in the page byte for byte.
constexpr const char kPreviewDataTag[] = "<script type=\"application/json\" id=\"preview-data\">";

// The paths served, and the method each takes: nothing else, and nothing of the disk.
struct Route {
    const char* path;
    const char* method;
};
// Start registers a handler for each of these; a new route needs both, as the pre-routing rules
// answer 404 to a path that is not in this table.
constexpr Route kRoutes[] = {
    {"/", "GET"},      {"/rows", "GET"},  {"/events", "GET"},
    {"/play", "POST"}, {"/save", "POST"}, {"/export.glb", "POST"},
};

// Four 32-bit words of eight hex digits each make 32 characters; the ninth char of the buffer
// takes the closing zero.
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
    // Unequal lengths end the comparison early; the token has a fixed length of 32, so only the
    // bytes need the steady time.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t index = 0; index < a.size(); ++index) {
        // The XOR is zero only for equal bytes, and the OR keeps a difference once one is found.
        difference |= static_cast<unsigned char>(a[index] ^ b[index]);
    }
    return difference == 0;
}

// Compares the media type alone, without case, blanks or parameters: "Application/JSON;
// charset=utf-8" is taken. Without a semicolon find gives npos, and substr then keeps the whole
// text.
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

void Send(const Reply& reply, httplib::Response& response) {
    response.status = reply.status;
    if (!reply.attachmentName.empty()) {
        // A track's name may hold anything; the header gets letters, digits and . - _ alone.
        std::string name;
        for (char c : reply.attachmentName) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '.' || c == '-' || c == '_';
            // "my shot.glb" becomes "my_shot.glb". The test is by byte, so a letter that takes two
            // bytes in UTF-8 becomes two underscores.
            name += plain ? c : '_';
        }
        response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    }
    response.set_content(reply.body, reply.contentType.c_str());
}

}  // namespace

struct LiveServer::Impl {
    httplib::Server server;
    // Set by the listening thread and read by Stop from another one, hence atomic.
    std::atomic<bool> listenEnded{false};
};

// The body is {"error": reason}. A reason may quote text that is not valid UTF-8, on which a plain
// dump would throw; replace puts a substitute character there instead.
Reply ErrorReply(int status, const std::string& reason) {
    Reply reply;
    reply.status = status;
    reply.body =
        nlohmann::json{{"error", reason}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return reply;
}

bool IsLoopback(const std::string& address) {
    return address == "localhost" || address == "::1" || address == "[::1]" || address.rfind("127.", 0) == 0;
}

// Puts the link just before the preview data. A page without that tag comes back unchanged, and so
// without the token its changes would need.
std::string InsertLiveLink(const std::string& page, const std::string& link) {
    const size_t at = page.find(kPreviewDataTag);
    if (at == std::string::npos) {
        return page;
    }
    return page.substr(0, at) + link + "\n" + page.substr(at);
}

// The token is made once here, so it holds for the whole life of the server. A limit of 0 in the
// options stands for the default.
LiveServer::LiveServer(ServerOptions options, Handlers handlers)
    : options_(std::move(options)), handlers_(std::move(handlers)), token_(NewToken()), impl_(new Impl) {
    if (options_.mostKeys == 0) {
        options_.mostKeys = kMostEditedKeys;
    }
    if (options_.mostBodyBytes == 0) {
        options_.mostBodyBytes = kMostBodyBytes;
    }
}

// A std::thread destroyed while still joinable ends the process, so the thread has to be joined
// first.
LiveServer::~LiveServer() { Stop(); }

// Meaningful only after Start has bound the port, since `hostPort_` is filled there.
std::string LiveServer::origin() const { return "http://" + hostPort_; }

size_t LiveServer::listeners() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_;
}

// Only the newest state is kept: a page that was busy through three calls gets the third alone.
void LiveServer::Publish(const std::string& state) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = state;
        ++generation_;
    }
    // Notified after the lock is released, so that woken streams do not run straight into a held
    // mutex.
    changed_.notify_all();
}

// Sets up the server, binds, fills `hostPort_`, and only then starts the thread. Binding happens
// on the caller's thread, so a port in use is told through `error`; no thread exists then, and
// Stop has nothing to join.
bool LiveServer::Start(std::string* error) {
    httplib::Server& server = impl_->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server.set_payload_max_length(options_.mostBodyBytes);
    // A kept connection holds its worker while idle, so it is given up after two seconds.
    server.set_keep_alive_timeout(2);
    // Only this process listens on the port: no SO_REUSEPORT, which would let another share it.
    server.set_socket_options([](socket_t socket) {
        int on = 1;
#ifdef _WIN32
        setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof(on));
#else
        // Lets a restarted server take the port again while old connections to it still linger in
        // the system.
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on));
#endif
    });

    // Every rule that does not depend on the route, before any body is read.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        // Set before the first rule, so that refusals carry these headers as well. no-store
        // matters because the page holds the token and the rows change from run to run.
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("X-Frame-Options", "DENY");
        response.set_header("Content-Security-Policy", "frame-ancestors 'none'");
        response.set_header("Referrer-Policy", "no-referrer");
        // Handled makes httplib send this reply as it is, without going on to a route or the body.
        const auto refuse = [&](const Reply& reply) {
            Send(reply, response);
            return httplib::Server::HandlerResponse::Handled;
        };
        // One Host, the printed one: with two, a proxy and this server could each read another.
        if (request.get_header_value_count("Host") != 1 || request.get_header_value("Host") != hostPort_) {
            return refuse(ErrorReply(403, "this server answers only requests addressed to " + hostPort_));
        }
        // Browsers leave Origin out of many plain GET requests, so its absence is accepted; a
        // given one has to match exactly.
        if (request.has_header("Origin") && request.get_header_value("Origin") != origin()) {
            return refuse(ErrorReply(403, "requests from other origins are refused"));
        }
        // What browsers say of where a request comes from, for the requests that carry no Origin
        // (an image or a script of another site's page): only this page's own, or the user's.
        const std::string site = request.get_header_value("Sec-Fetch-Site");
        if (!site.empty() && site != "same-origin" && site != "none") {
            return refuse(ErrorReply(403, "requests from other sites are refused"));
        }
        // Path and method are told apart so that GET /save gives 405 while GET /other gives 404.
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
            return refuse(ErrorReply(404, "not found: this server serves only its page, rows and events"));
        }
        if (route == nullptr) {
            return refuse(ErrorReply(405, request.method + " is not taken here"));
        }
        if (std::string(route->method) == "POST") {
            if (!request.has_header(kTokenHeader) ||
                !SameText(request.get_header_value(kTokenHeader), token_)) {
                return refuse(
                    ErrorReply(403, "a change needs the token of this run, which the served page carries"));
            }
            if (!IsJsonType(request.get_header_value("Content-Type"))) {
                return refuse(ErrorReply(415, "a change is a JSON body with Content-Type application/json"));
            }
            // httplib bounds only a body of a stated length: a chunked one, or one read until the
            // connection closes, could grow without end.
            if (request.has_header("Transfer-Encoding") || !request.has_header("Content-Length")) {
                return refuse(ErrorReply(411, "a change states its length in Content-Length"));
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // The refusals above come with a body and keep it; only errors that httplib raises itself,
        // such as 413 for too long a body, are given one here.
        if (response.body.empty()) {
            const std::string reason = response.status == 413
                                           ? "the body is larger than a track of the key cap"
                                           : httplib::detail::status_message(response.status);
            Send(ErrorReply(response.status, reason), response);
        }
    });

    server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
        // dump does not escape "<", so no value put in here may contain a closing script tag. The
        // token is hex, the header name a constant and the cap a number.
        const std::string link =
            "<script type=\"application/json\" id=\"live-data\">" +
            nlohmann::json{
                {"token", token_}, {"token_header", kTokenHeader}, {"most_keys", options_.mostKeys}}
                .dump() +
            "</script>";
        response.set_content(handlers_.page(link), "text/html; charset=utf-8");
    });
    server.Get("/rows", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(handlers_.state(), "application/json");
    });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Accel-Buffering", "no");
        // What this page has been sent: nothing yet, then the generation of the last state.
        struct Stream {
            bool started = false;
            uint64_t seen = 0;
        };
        // Shared, because the provider is called again and again after this handler has returned,
        // and is stored in a std::function, which copies what it holds.
        auto stream = std::make_shared<Stream>();
        {
            // The test and the increment share one lock, so two pages cannot both take the last
            // place. A refused page returns before it is counted and gets no releaser.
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
                    // The first call sends only this, so the page sees the stream open at once
                    // instead of after a wait. It asks the browser to reconnect one second after a
                    // lost connection.
                    text = "retry: 1000\n\n";
                    return sink.write(text.data(), text.size());
                }
                std::unique_lock<std::mutex> lock(mutex_);
                // The condition is tested before the first sleep, so a Publish made while the last
                // state was being written is not missed. The result is false when ten seconds pass
                // without news.
                const bool news = changed_.wait_for(lock, kHeartbeat,
                                                    [&] { return stopping_ || generation_ != stream->seen; });
                if (stopping_) {
                    // Returning false ends the stream and frees its worker, which Stop needs
                    // before it can join.
                    return false;
                }
                if (news) {
                    // A new page starts from the state now, which may be newer than the page it loaded.
                    stream->seen = generation_;
                    text = "event: state\n";
                    // An event's data cannot hold a line break, so each line gets its own "data:
                    // ". For "a\nb" (size 3) the first round takes 0 to 1 and the second 2 to 3;
                    // `at` is then 4 and the loop ends. An empty state still gives one empty data
                    // line.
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
                // The write may block on a slow page; with the lock held it would stall Publish
                // and the other streams.
                lock.unlock();
                return sink.is_writable() && sink.write(text.data(), text.size());
            },
            [this](bool) {
                // Runs when httplib is done with the response, however the stream ended, and gives
                // back the place taken above.
                std::lock_guard<std::mutex> lock(mutex_);
                --listeners_;
            });
    });
    // Wraps a handler so that it sees only bodies that parsed; others are answered with 400 and
    // the reason. The handler is captured by value, because the route outlives this function's
    // locals.
    const auto withKeys = [this](const std::function<Reply(const KeyBody&)>& handler) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            KeyBody body;
            std::string problem;
            if (!ParseKeyBody(request.body, options_.mostKeys, &body, &problem)) {
                Send(ErrorReply(400, problem), response);
                return;
            }
            Send(handler(body), response);
        };
    };
    const auto keysOnly = [](const std::function<Reply(const std::vector<CameraKey>&)>& handler) {
        return [handler](const KeyBody& body) { return handler(body.keys); };
    };
    server.Post("/play", withKeys(handlers_.play));
    server.Post("/save", withKeys(keysOnly(handlers_.save)));
    server.Post("/export.glb", withKeys(keysOnly(handlers_.exportGlb)));

    // Fixed to the IPv4 address, so that the bound address, the printed one and the Host that
    // requests must carry are the same.
    std::string bindAddress = options_.address == "localhost" ? "127.0.0.1" : options_.address;
    if (bindAddress.size() > 2 && bindAddress.front() == '[' && bindAddress.back() == ']') {
        bindAddress = bindAddress.substr(1, bindAddress.size() - 2);
    }
    // Port 0 lets the system pick a free port, which is known only from the return value.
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
    // An IPv6 address goes back into brackets: "[::1]" is bound as "::1" and, on port 8080,
    // printed as "[::1]:8080".
    const bool six = bindAddress.find(':') != std::string::npos;
    hostPort_ = (six ? "[" + bindAddress + "]" : bindAddress) + ":" + std::to_string(port_);
    // `port_` and `hostPort_` are written before this point, as the workers read them without a
    // lock.
    thread_ = std::thread([this] {
        impl_->server.listen_after_bind();
        impl_->listenEnded = true;
    });
    return true;
}

// May be called more than once: after the first join the thread is no longer joinable, and the
// rest is skipped.
void LiveServer::Stop() {
    {
        // Set under the lock, so a stream cannot test the flag, miss the change and then sleep
        // through the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        // The server can only be stopped once it runs.
        while (!impl_->server.is_running() && !impl_->listenEnded) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Comes after the wake-up above: the join waits for the workers, and a stream left waiting
        // would hold one until its heartbeat.
        impl_->server.stop();
        thread_.join();
    }
}

}  // namespace live
