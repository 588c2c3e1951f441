// The live preview's HTTP server: the page, the current rows, a stream of Server-Sent Events that
// carries every new set of rows, and the few requests through which the page edits a track.
//
// A local server is reachable by every page the user's browser opens, so it answers only requests
// addressed to the exact address and port it printed (a rebound DNS name gets nothing), takes
// changes only with the run's token and a JSON body (which no form of another site can send),
// serves nothing of the disk by path, and bounds and checks every body it reads.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rules/camera_key.h"
#include "serve/key_body.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace live {

// What a handler answers; the server adds the headers every answer carries.
struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // Offered as a download under this name, when set.
    std::string attachmentName;
};

// A reply with {"error": reason}.
Reply ErrorReply(int status, const std::string& reason);

struct Handlers {
    // The page, given the script element that links it to this server (placed in the page by
    // InsertLiveLink).
    std::function<std::string(const std::string& liveLink)> page;
    // The current state as JSON, rows and all.
    std::function<std::string()> state;
    // The current state with its rows as a block (tools/formats/row_block.h), for a request that
    // accepts application/octet-stream; the events carry its head.
    std::function<Reply()> stateBlock;
    // The keys a page sends, checked already: play them (with one key placed first, when asked;
    // the rows as a block when the request accepts one), save them, export them.
    std::function<Reply(const KeyBody&)> play;
    std::function<Reply(const KeyBody&)> save;
    std::function<Reply(const std::vector<CameraKey>&)> exportGlb;
};

struct ServerOptions {
    std::string address = "127.0.0.1";
    // 0: a free port.
    int port = 0;
    size_t mostKeys = 0;
    size_t mostBodyBytes = 0;
};

// The address as it is printed and as the Host header must name it: IPv4 in four decimal parts,
// IPv6 in its shortest form (no brackets), "localhost" as 127.0.0.1, any case. False for any
// other text, such as 127.1 or 0x7f000001, which some readers take as an address.
bool NormalAddress(const std::string& given, std::string* normal);
// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& address);

// The page with `link` placed before its data, so that the page knows it is served.
std::string InsertLiveLink(const std::string& page, const std::string& link);

class LiveServer {
public:
    LiveServer(ServerOptions options, Handlers handlers);
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;
    ~LiveServer();

    // Binds and starts answering on a thread of its own; false with the reason when it cannot bind.
    bool Start(std::string* error);
    // Ends every event stream and the server.
    void Stop();

    // http://ADDRESS:PORT, as printed and as the Host header must name it.
    std::string origin() const;
    int port() const { return port_; }
    const std::string& token() const { return token_; }

    // Sends this state (one line of JSON) to every open page and to pages opened later.
    void Publish(const std::string& state);
    // The pages now connected to the event stream.
    size_t listeners() const;

private:
    struct Impl;
    // The answer to a request refused from its head alone, before its body is read.
    std::optional<Reply> Refusal(const httplib::Request& request) const;
    // True when the request carries this run's token, as the header or as the page's cookie.
    bool Authenticated(const httplib::Request& request) const;
    std::string CookieName() const;
    // The small page a browser without the token is given: where the token is, and nothing of it.
    Reply AskForTheAddress(const std::string& why) const;
    // The rules every request meets before its route, and the answers to what goes wrong.
    void SetRules();
    // The page, its rows, its event stream and the changes it posts.
    void AddRoutes();
    void ServePage(const httplib::Request& request, httplib::Response& response) const;
    void StreamEvents(httplib::Response& response);
    // Binds the listening socket at the address and port asked for.
    bool Bind(std::string* error);

    ServerOptions options_;
    Handlers handlers_;
    std::string token_;
    // Not secret: tells this run's event stream from another server's on the same port.
    std::string run_;
    std::string hostPort_;
    int port_ = 0;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string latest_;
    uint64_t generation_ = 0;
    size_t listeners_ = 0;
    bool stopping_ = false;
};

}  // namespace live
