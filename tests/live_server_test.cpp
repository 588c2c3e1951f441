// The live preview's server through real HTTP on a free loopback port: each rule a local server
// must keep, and the keys and files it takes.
#include "serve/live_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "platform/sockets.h"
#include "serve/file_watch.h"
#include "serve/key_body.h"
#include "tests/temp_folder.h"
#include "tools/formats/track_file.h"

namespace {

// Sends these bytes on a connection of its own and reads what comes back until the server closes
// it (or nothing comes for a few seconds).
std::string Exchange(int port, const std::string& bytes, bool closeSending = false) {
    // A raw socket instead of httplib::Client lets a test choose each byte it sends, such as a
    // length that is no number of bytes or a second request right behind the first.
    const socket_t socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // A failed connect leaves the answer empty, which the callers then see as a wrong status line.
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        httplib::detail::send_socket(socket, bytes.data(), bytes.size(), 0);
        if (closeSending) {
            platform::ShutdownSending(static_cast<platform::SocketHandle>(socket));
        }
        char buffer[4096];
        // The five seconds bound each wait, not the whole exchange. A closed connection also
        // counts as readable and then reads 0 bytes, so a server that closes after its answer ends
        // the loop at once.
        while (httplib::detail::select_read(socket, 5, 0) > 0) {
            const ssize_t got = httplib::detail::read_socket(socket, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                break;
            }
            answer.append(buffer, static_cast<size_t>(got));
        }
    }
    httplib::detail::close_socket(socket);
    return answer;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Just enough of a page for the live link to be put in. The tests look for the link's live-data
// ahead of this preview-data element.
constexpr char kPage[] =
    "<html><body><script type=\"application/json\" id=\"preview-data\">{}</script></body></html>";
// The six numbers are x, y, z, ax, ay and az. The fractions 0.5 and -0.25 are exact in binary, so
// tests can compare them with plain equality.
constexpr char kOneKey[] = "{\"keys\": [[1, 2, 3, 0.5, -0.25, 0]]}";

// A server with handlers that record what reached them.
class Served : public ::testing::Test {
protected:
    // Starts a fresh server for each test and then a client for it. The handlers are complete
    // before the server gets them, and the client comes last because the port is known only once
    // Start has succeeded.
    void SetUp() override {
        live::Handlers handlers;
        handlers.page = [](const std::string& link) { return live::InsertLiveLink(kPage, link); };
        handlers.state = [] { return std::string("{\"rows\": []}"); };
        handlers.stateBlock = [] { return live::Reply{200, "application/octet-stream", "block", ""}; };
        // Saving records the keys alone, so place_ and the other records keep their values until
        // something is played.
        handlers.save = [this](const live::KeyBody& body) {
            // Handlers run on the server's threads while the test runs on its own, so the records
            // are written under the lock.
            std::lock_guard<std::mutex> lock(mutex_);
            played_ = body.keys;
            return live::Reply{200, "application/json", "{\"played\": true}", ""};
        };
        // Playing records the whole request: besides the keys, where a key was placed, which rows
        // the page already has as its base, and whether it takes a block in return.
        handlers.play = [this](const live::KeyBody& body) {
            std::lock_guard<std::mutex> lock(mutex_);
            place_ = body.place;
            played_ = body.keys;
            rowsBase_ = body.rowsBase;
            blockReply_ = body.blockReply;
            return live::Reply{200, "application/json", "{\"played\": true}", ""};
        };
        // Records nothing, so an export is judged by its reply alone.
        handlers.exportGlb = [](const std::vector<CameraKey>&) {
            return live::Reply{200, "model/gltf-binary", "glTF", "track.glb"};
        };
        live::ServerOptions options;
        // Both caps are small so that short test bodies pass them: five keys are one too many, and
        // 3000 spaces of padding go over 2048 bytes.
        options.mostKeys = 4;
        options.mostBodyBytes = 2048;
        server_ = std::make_unique<live::LiveServer>(options, handlers);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    }

    // The headers of a change the server accepts. Tests start from these and spoil or add one, so
    // that a refusal has a single cause.
    httplib::Headers Changing(const std::string& type = "application/json") const {
        return {{"X-Shotrig-Token", server_->token()}, {"Content-Type", type}};
    }
    // Takes the headers by value because it removes Content-Type from them: httplib takes the type
    // as an argument of its own. Without that header the type passed is empty. A request that got
    // no answer returns -1, which no HTTP status equals, and leaves last_ empty.
    int Post(const std::string& path, const std::string& body, httplib::Headers headers) {
        const std::string type = headers.count("Content-Type") ? headers.find("Content-Type")->second : "";
        headers.erase("Content-Type");
        const httplib::Result result = client_->Post(path.c_str(), headers, body, type.c_str());
        last_ = result ? result->body : "";
        return result ? result->status : -1;
    }
    // Keeps the body in last_ for the checks that follow. As in Post, -1 means there was no
    // answer, not a refusal.
    int Get(const std::string& path, const httplib::Headers& headers = {}) {
        const httplib::Result result = client_->Get(path.c_str(), headers);
        last_ = result ? result->body : "";
        return result ? result->status : -1;
    }
    // The value the server expects in Host: the loopback address with the port of this run,
    // without the scheme that origin() puts before it.
    std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

    std::unique_ptr<live::LiveServer> server_;
    std::unique_ptr<httplib::Client> client_;
    // Taken by the handlers for what they record in the members below.
    std::mutex mutex_;
    // Stays empty until a save or a play gets through, so the refusal tests check it last to show
    // that neither handler took any keys.
    std::vector<CameraKey> played_;
    std::optional<live::Placement> place_;
    std::optional<uint64_t> rowsBase_;
    bool blockReply_ = false;
    std::string last_;
};

// A page that reads rows as blocks says so in Accept; every other client keeps the JSON.
TEST_F(Served, GivesTheRowsAsABlockToWhatAcceptsOne) {
    // The block has to be named: a wildcard Accept keeps the JSON. In the last case it is named
    // second, beside a JSON type of lower weight, and is still chosen.
    const struct {
        const char* what;
        const char* accept;
        bool block;
    } cases[] = {
        {"no Accept", nullptr, false},
        {"JSON", "application/json", false},
        {"anything", "*/*", false},
        {"a block", "application/octet-stream", true},
        {"a block among others", "application/json;q=0.5, application/octet-stream", true},
    };
    for (const auto& c : cases) {
        httplib::Headers headers = {{"X-Shotrig-Token", server_->token()}};
        if (c.accept) {
            headers.emplace("Accept", c.accept);
        }
        // Reading the rows picks between two handlers, state for the JSON and stateBlock for the
        // block, so the body tells which one ran.
        const httplib::Result rows = client_->Get("/rows", headers);
        ASSERT_TRUE(rows) << c.what;
        EXPECT_EQ(rows->body, c.block ? "block" : "{\"rows\": []}") << c.what;
        EXPECT_EQ(rows->get_header_value("Content-Type"),
                  c.block ? "application/octet-stream" : "application/json")
            << c.what;
        // The same Accept goes with a change. There the server does not pick a handler but passes
        // the choice on to play as blockReply.
        httplib::Headers changing = Changing();
        if (c.accept) {
            changing.emplace("Accept", c.accept);
        }
        ASSERT_EQ(Post("/play", R"({"keys": [[1, 2, 3, 0.5, -0.25, 0]], "rows_base": 12})", changing), 200)
            << c.what;
        // The lock ends with this pass of the loop. Held any longer, it would block the play
        // handler of the next case, and the request would never be answered.
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_EQ(blockReply_, c.block) << c.what;
        EXPECT_EQ(rowsBase_, std::optional<uint64_t>(12)) << c.what;
    }
}

// Follows one page from the bound port to the HTML: the page must carry the live link with this
// run's token, placed before the preview data, and must come with headers that limit who may show
// or store it.
TEST_F(Served, BindsALoopbackPortAndNamesItsOrigin) {
    EXPECT_GT(server_->port(), 0);
    EXPECT_EQ(server_->origin(), "http://" + host());
    // The tests of wrong tokens use 32 zeros, a token of this same length, so it is the value and
    // not the length that fails there.
    EXPECT_EQ(server_->token().size(), 32u);
    EXPECT_EQ(Get("/", {{"X-Shotrig-Token", server_->token()}}), 200);
    EXPECT_NE(last_.find("id=\"live-data\""), std::string::npos);
    EXPECT_NE(last_.find(server_->token()), std::string::npos);
    EXPECT_LT(last_.find("live-data"), last_.find("preview-data"));
    // No other site may frame the page (and have its buttons clicked), nor keep a copy of it.
    const httplib::Result page = client_->Get("/", {{"X-Shotrig-Token", server_->token()}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    // httplib gives an empty string for a header that is absent, so this checks that no other
    // origin is granted access to the answer.
    EXPECT_EQ(page->get_header_value("Access-Control-Allow-Origin"), "");
}

// The Host header must match the printed address exactly, name and port. Another name for the same
// machine, the next port up and the address without a port are each refused, even with the right
// token.
TEST_F(Served, AnswersOnlyTheHostItPrinted) {
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {host(), 200},
        {"localhost:" + std::to_string(server_->port()), 403},
        {"attacker.example", 403},
        {"attacker.example:" + std::to_string(server_->port()), 403},
        {"127.0.0.1:" + std::to_string(server_->port() + 1), 403},
        {"127.0.0.1", 403},
    };
    for (const auto& each : cases) {
        // The page and the rows are both tried, since the rule has to hold whatever the path is.
        for (const char* path : {"/", "/rows"}) {
            EXPECT_EQ(Get(path, {{"Host", each.host}, {"X-Shotrig-Token", server_->token()}}), each.status)
                << each.host << " " << path;
            if (each.status != 200) {
                // The refusal names the address that would have worked, and carries nothing of the
                // page itself.
                EXPECT_NE(last_.find("answers only requests addressed to " + host()), std::string::npos);
                EXPECT_EQ(last_.find("live-data"), std::string::npos) << "the page and its token leaked";
            }
        }
    }
    // httplib's headers are a multimap, so both Host lines are sent. Two are refused even if both
    // are right, because the server and whatever stands before it could each go by a different
    // one.
    for (const std::string& second : {std::string("attacker.example"), host()}) {
        EXPECT_EQ(Get("/rows", {{"Host", host()}, {"Host", second}, {"X-Shotrig-Token", server_->token()}}),
                  403)
            << "a second Host " << second;
    }
    // The token and the type are valid here, so the Host rule alone must stop the save before its
    // handler.
    EXPECT_EQ(Post("/save", kOneKey,
                   {{"Host", "attacker.example"},
                    {"X-Shotrig-Token", server_->token()},
                    {"Content-Type", "application/json"}}),
              403);
    EXPECT_TRUE(played_.empty());
}

// Sends each kind of faulty change to the three paths that take one, 3 x 8 = 24 requests. A wrong
// token or origin gives 403 and a wrong body type 415. After that, valid requests show that the
// same keys do arrive.
TEST_F(Served, ChangesNeedTheTokenAndAJsonBody) {
    const struct {
        const char* what;
        // Each row has a single fault and is otherwise complete. The form and plain text types are
        // the ones a browser lets a page of another site post without asking the server first.
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"no token", {{"Content-Type", "application/json"}}, 403},
        {"another token",
         {{"X-Shotrig-Token", std::string(32, '0')}, {"Content-Type", "application/json"}},
         403},
        {"a token one byte short",
         {{"X-Shotrig-Token", server_->token().substr(1)}, {"Content-Type", "application/json"}},
         403},
        {"a form's body", Changing("application/x-www-form-urlencoded"), 415},
        {"a multipart form", Changing("multipart/form-data; boundary=x"), 415},
        {"plain text", Changing("text/plain"), 415},
        {"no type", {{"X-Shotrig-Token", server_->token()}}, 415},
        {"another origin",
         [&] {
             // A change that is valid but for its Origin, which shows that holding the token does
             // not make up for coming from another site.
             httplib::Headers headers = Changing();
             headers.emplace("Origin", "http://attacker.example");
             return headers;
         }(),
         403},
    };
    for (const char* path : {"/play", "/save", "/export.glb"}) {
        for (const auto& each : cases) {
            EXPECT_EQ(Post(path, kOneKey, each.headers), each.status) << path << ": " << each.what;
            // Refusals are JSON with an "error" member, whichever rule refused.
            EXPECT_NE(last_.find("\"error\""), std::string::npos) << path << ": " << each.what;
        }
    }
    EXPECT_TRUE(played_.empty());
    // The server's own origin passes, and the other valid requests here show that an absent Origin
    // passes too.
    httplib::Headers same = Changing();
    same.emplace("Origin", server_->origin());
    ASSERT_EQ(Post("/save", kOneKey, same), 200) << last_;
    ASSERT_EQ(played_.size(), 1u);
    // These are the second and fifth numbers of kOneKey, which shows that the members are filled
    // in the order sent.
    EXPECT_EQ(played_[0].y, 2.0f);
    EXPECT_EQ(played_[0].ay, -0.25f);
    // The save handler leaves place_ alone, so it must still be empty before the play below fills
    // it.
    EXPECT_FALSE(place_);
    // Two keys with a placement for key 1, the second of them, since keys count from 0.
    ASSERT_EQ(Post("/play",
                   "{\"keys\": [[0,0,0,0,0,0],[1,1,1,0,0,0]], \"place\": {\"key\": 1, \"eye\": [4, 5, 6], "
                   "\"target\": [4, 5, 7], \"up\": [0, 1, 0]}}",
                   Changing()),
              200)
        << last_;
    ASSERT_TRUE(place_);
    EXPECT_EQ(place_->key, 1u);
    EXPECT_EQ(place_->eye[2], 6.0);
    // Target and up are optional apart from the eye, so both are checked before the target is
    // read.
    ASSERT_TRUE(place_->target && place_->up);
    EXPECT_EQ((*place_->target)[2], 7.0);
    ASSERT_EQ(Post("/export.glb", kOneKey, Changing()), 200);
    EXPECT_EQ(last_, "glTF");
}

// A path the server does not know gives 404, and a known path with the wrong method gives 405.
// Paths match as a whole, so the rows' path with a slash after it is unknown.
TEST_F(Served, ServesNothingButItsOwnPageRowsAndEvents) {
    const struct {
        const char* method;
        const char* path;
        int status;
    } cases[] = {
        {"GET", "/etc/passwd", 404},
        {"GET", "/../../../../etc/passwd", 404},
        {"GET", "/%2e%2e/%2e%2e/etc/passwd", 404},
        {"GET", "/index.html", 404},
        {"GET", "/resource/animation/orbit.cam", 404},
        {"GET", "/rows/", 404},
        {"GET", "/save", 405},
        {"POST", "/", 405},
        {"PUT", "/save", 405},
        {"DELETE", "/rows", 405},
    };
    for (const auto& each : cases) {
        // The request is put together by hand so that one loop can send any method. Each carries
        // valid headers and keys, which leaves the method and the path as the only reasons to
        // refuse it.
        httplib::Request request;
        request.method = each.method;
        request.path = each.path;
        request.headers = Changing();
        request.body = kOneKey;
        const httplib::Result result = client_->send(request);
        ASSERT_TRUE(result) << each.path;
        EXPECT_EQ(result->status, each.status) << each.method << " " << each.path;
        // A Unix password file begins with "root:", so its absence shows that no such file was
        // sent under any spelling of the path.
        EXPECT_EQ(result->body.find("root:"), std::string::npos);
    }
    EXPECT_TRUE(played_.empty());
}

// Each faulty body must get its status and a reason that names the key and the member at fault.
// Members are named by position, so a string in the sixth place of the first key is reported as
// key 0, az.
TEST_F(Served, RefusesBadBodiesWithAReason) {
    // The number cases differ in where they fail. 1e400 is past even a double and counts as no
    // JSON, while 1e39 and -3.5e38 fit a double but not a float, whose limit is about 3.4e38.
    // 1e-50 is below the smallest float and would turn into 0 unnoticed. The 2000 brackets stay
    // under the 2048-byte cap, so they reach the parser; the 3000 spaces do not and give 413.
    const struct {
        std::string body;
        int status;
        const char* reason;
    } cases[] = {
        {"{\"keys\": [[1, 2, 3, 0, 0, 0]", 400, "not JSON"},
        {"[[1, 2, 3, 0, 0, 0]]", 400, "an object with an array"},
        {"{\"keys\": {}}", 400, "an object with an array"},
        {"{\"keys\": []}", 400, "at least one key"},
        {"{\"keys\": [[1, 2, 3, 0, 0]]}", 400, "key 0: expected six numbers"},
        {"{\"keys\": [[0, 0, 0, 0, 0, 0], [1, 2, 3, 0, 0, 0, 7]]}", 400, "key 1: expected six numbers"},
        {"{\"keys\": [[1, 2, 3, 0, 0, \"0\"]]}", 400, "key 0, az: not a number"},
        {"{\"keys\": [[1, null, 3, 0, 0, 0]]}", 400, "key 0, y: not a number"},
        {"{\"keys\": [[1, 2, true, 0, 0, 0]]}", 400, "key 0, z: not a number"},
        {"{\"keys\": [[1e39, 2, 3, 0, 0, 0]]}", 400, "key 0, x: does not fit a 32-bit float"},
        {std::string(1000, '[') + std::string(1000, ']'), 400, "an object with an array"},
        {"{\"keys\": [[1, 2, 3, 1e400, 0, 0]]}", 400, "not JSON"},
        {"{\"keys\": [[1, 2, 3, -3.5e38, 0, 0]]}", 400, "key 0, ax: does not fit a 32-bit float"},
        {"{\"keys\": [[1, 2, 3, 0, NaN, 0]]}", 400, "not JSON"},
        {"{\"keys\": [[1, 2, 3, 0, 1e-50, 0]]}", 400, "key 0, ay: rounds to zero"},
        {"{\"keys\": [[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0]]}", 400,
         "at most 4 keys, not 5"},
        {"{\"keys\": [" + std::string(3000, ' ') + "[0, 0, 0, 0, 0, 0]]}", 413,
         "larger than a track of the key cap"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(Post("/play", each.body, Changing()), each.status) << each.body.substr(0, 60);
        // Only a part of the message is compared, so its other wording may change.
        EXPECT_NE(last_.find(each.reason), std::string::npos) << last_;
    }
    EXPECT_TRUE(played_.empty());
}

// A body whose length is not stated up front (chunked) could be of any size: httplib bounds only
// a stated length, so such a body is refused before it is read, however small.
TEST_F(Served, RefusesBodiesOfNoStatedLength) {
    const std::string body = kOneKey;
    // Given a provider instead of a finished body, httplib does not know the length and sends the
    // body in chunks.
    const httplib::Result result = client_->Post(
        "/play", {{"X-Shotrig-Token", server_->token()}},
        [&body](size_t offset, httplib::DataSink& sink) {
            // httplib calls the provider again with the offset reached so far. The first call
            // writes the whole body; the next finds nothing left, and done() sends the closing
            // chunk.
            if (offset < body.size()) {
                sink.write(body.data() + offset, body.size() - offset);
            } else {
                sink.done();
            }
            return true;
        },
        "application/json");
    ASSERT_TRUE(result);
    // 411 is the status for a length that is required but absent.
    EXPECT_EQ(result->status, 411);
    EXPECT_NE(result->body.find("Content-Length"), std::string::npos) << result->body;
    EXPECT_TRUE(played_.empty());
    // The same keys with a stated length are taken, so it was the absent length that led to the
    // refusal.
    EXPECT_EQ(Post("/play", kOneKey, Changing()), 200) << last_;
}

// A refused request's body is never read as a request of its own: the connection ends with the
// refusal. The body of each is a request for the rows, which the server would answer.
TEST_F(Served, ARefusalEndsItsConnection) {
    const std::string token = server_->token();
    // A complete request with the right Host and token: read as a request of its own, it would get
    // the rows, and the checks below would see them.
    const std::string smuggled =
        "GET /rows HTTP/1.1\r\nHost: " + host() + "\r\nX-Shotrig-Token: " + token + "\r\n\r\n";
    // The true size of the body, so the cases that use it are well formed and are refused for
    // their one fault only.
    const std::string length = "Content-Length: " + std::to_string(smuggled.size()) + "\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    const std::string withToken = "X-Shotrig-Token: " + token + "\r\n";
    // The cases cover refusals made from the head alone and one made after the body was read, the
    // body that is not keys. Two give a length of their own: -1, and 2147483648, which is 2^31 and
    // so one more than a signed 32-bit number holds.
    const struct {
        const char* what;
        std::string head;
        const char* status;
    } cases[] = {
        {"another origin",
         "POST /save HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://attacker.example\r\n" + json + length,
         "403"},
        {"no token", "POST /save HTTP/1.1\r\nHost: " + host() + "\r\n" + json + length, "403"},
        {"a form's type",
         "POST /save HTTP/1.1\r\nHost: " + host() + "\r\n" + withToken + "Content-Type: text/plain\r\n" +
             length,
         "415"},
        {"another host", "POST /save HTTP/1.1\r\nHost: attacker.example\r\n" + withToken + json + length,
         "403"},
        {"an unknown path", "POST /nowhere HTTP/1.1\r\nHost: " + host() + "\r\n" + withToken + json + length,
         "404"},
        {"another method", "PUT /save HTTP/1.1\r\nHost: " + host() + "\r\n" + withToken + json + length,
         "405"},
        {"a bad length",
         "POST /save HTTP/1.1\r\nHost: " + host() + "\r\n" + withToken + json + "Content-Length: -1\r\n",
         "400"},
        {"a length past the cap",
         "POST /play HTTP/1.1\r\nHost: " + host() + "\r\n" + withToken + json +
             "Content-Length: 2147483648\r\n",
         "413"},
        {"a body that is not keys",
         "POST /play HTTP/1.1\r\nHost: " + host() + "\r\n" + withToken + json + length, "400"},
    };
    for (const auto& each : cases) {
        const std::string answer = Exchange(server_->port(), each.head + "\r\n" + smuggled);
        // The first 12 characters are "HTTP/1.1 ", which is 9, and the three digits of the status.
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + each.status)
            << each.what << ": " << answer;
        // A second status line would mean that a second request was answered on this connection.
        EXPECT_EQ(Count(answer, "HTTP/1.1 "), 1u)
            << each.what << ": the body was read as a request: " << answer;
        EXPECT_EQ(answer.find("\"rows\""), std::string::npos) << each.what;
    }
    // An answered request ends its connection too: what follows it is not read.
    const std::string twice = Exchange(server_->port(), smuggled + smuggled);
    // Two valid requests go out in one write, and just the first gets an answer.
    EXPECT_EQ(Count(twice, "HTTP/1.1 200"), 1u) << twice;
    EXPECT_TRUE(played_.empty());
}

// A Range list is never made into parts: every answer is whole.
TEST_F(Served, AnswersWholeWhateverTheRange) {
    // The list comes to 8 + 2700 x 3 = 8108 characters and names 2701 ranges, each covering the
    // whole answer. Answered part by part, one short request would yield thousands of copies.
    std::string many = "bytes=0-";
    for (int part = 0; part < 2700; ++part) {
        many += ",0-";
    }
    // A short single range and two ranges in reverse order are tried as well. Each must give 200
    // with the full body, not 206 with a part.
    for (const std::string& range : {many, std::string("bytes=0-3"), std::string("bytes=2-,0-1")}) {
        EXPECT_EQ(Get("/rows", {{"X-Shotrig-Token", server_->token()}, {"Range", range}}), 200)
            << range.substr(0, 20);
        EXPECT_EQ(last_, "{\"rows\": []}") << range.substr(0, 20);
    }
}

// The head's bounds, and a body refused from its stated length before anything is sent for it.
TEST_F(Served, BoundsTheHeadAndRefusesALongBodyBeforeItComes) {
    const std::string start =
        "GET /rows HTTP/1.1\r\nHost: " + host() + "\r\nX-Shotrig-Token: " + server_->token() + "\r\n";
    // Two bounds are tested apart: manyLines has 200 short lines, while longHead has 8 lines of
    // 5007 bytes, about 40 KB in all. Either one gives 431.
    std::string manyLines, longHead;
    for (int line = 0; line < 200; ++line) {
        manyLines += "X-" + std::to_string(line) + ": 1\r\n";
    }
    for (int line = 0; line < 8; ++line) {
        longHead += "X-" + std::to_string(line) + ": " + std::string(5000, 'a') + "\r\n";
    }
    // Left without a token and without the blank line that ends a head, so that each case can add
    // its own lines.
    const std::string post =
        "POST /play HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\n";
    // The last two cases send a head and no body at all, so the refusal has to come from the head.
    // A server that waited for the stated bytes would leave Exchange with an empty answer.
    const struct {
        const char* what;
        std::string request;
        const char* status;
    } cases[] = {
        {"a few headers", start + "\r\n", "200"},
        {"200 header lines", start + manyLines + "\r\n", "431"},
        {"40 KB of headers", start + longHead + "\r\n", "431"},
        {"2 GB declared, waiting to be told to send",
         post + "X-Shotrig-Token: " + server_->token() +
             "\r\nExpect: 100-continue\r\nContent-Length: 2147483648\r\n\r\n",
         "413"},
        {"no token, waiting to be told to send", post + "Expect: 100-continue\r\nContent-Length: 20\r\n\r\n",
         "403"},
    };
    for (const auto& each : cases) {
        const std::string answer = Exchange(server_->port(), each.request);
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + each.status)
            << each.what << ": " << answer.substr(0, 200);
        // "100 Continue" would tell the client to send the body, which a refusal from the head is
        // there to prevent.
        EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << each.what;
    }
    EXPECT_TRUE(played_.empty());
}

// The page, its rows and its events go only to whoever has the token: the address printed
// carries it, and the cookie it sets keeps it for the page.
TEST_F(Served, ServesThePageOnlyWithTheToken) {
    // The cookie's name holds the port because browsers share cookies between the ports of one
    // host. Two servers on one machine would otherwise overwrite each other's token.
    const std::string token = server_->token();
    const std::string cookie = "shotrig-" + std::to_string(server_->port()) + "=" + token;
    // The token can come in the address or in the cookie. A near miss in either is refused: one
    // byte short, the last character changed, or the right value under another port's name.
    const struct {
        const char* what;
        std::string path;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"the page, no token", "/", {}, 403},
        {"the page, another run's token", "/?token=" + std::string(32, '0'), {}, 403},
        {"the page, the token one byte short", "/?token=" + token.substr(1), {}, 403},
        {"the page, the cookie", "/", {{"Cookie", "other=1; " + cookie}}, 200},
        {"the page, the cookie of another port",
         "/",
         {{"Cookie", "shotrig-" + std::to_string(server_->port() + 1) + "=" + token}},
         403},
        {"the page, a cookie of another value",
         "/",
         {{"Cookie", cookie.substr(0, cookie.size() - 1) + "x"}},
         403},
        {"the rows, no token", "/rows", {}, 403},
        {"the rows, the cookie", "/rows", {{"Cookie", cookie}}, 200},
        {"the events, no token", "/events", {}, 403},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(Get(each.path, each.headers), each.status) << each.what;
        if (each.status != 200) {
            // A refusal must not contain the token it asks for, nor any of the page or the rows.
            EXPECT_EQ(last_.find(token), std::string::npos) << each.what << ": the token leaked";
            EXPECT_EQ(last_.find("live-data"), std::string::npos) << each.what;
            EXPECT_EQ(last_.find("rows"), std::string::npos) << each.what;
        }
    }
    // Whoever opens the page without a token is told what form the full address has, though not
    // the token itself.
    EXPECT_EQ(Get("/"), 403);
    EXPECT_NE(last_.find("/?token="), std::string::npos) << "the page without the token asks for the address";
    // httplib does not follow redirects unless told to, so the 303 itself can be checked. It swaps
    // the token in the address for the cookie and leads to the plain page, which takes the token
    // out of the address shown.
    const httplib::Result opened = client_->Get(("/?token=" + token).c_str());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 303);
    EXPECT_EQ(opened->get_header_value("Location"), "/");
    // HttpOnly keeps the cookie from scripts, and SameSite=Strict keeps browsers from sending it
    // with requests that other sites start.
    EXPECT_EQ(opened->get_header_value("Set-Cookie"), cookie + "; HttpOnly; SameSite=Strict; Path=/");
    EXPECT_EQ(opened->body.find(token), std::string::npos);
}

// Clients that send their head a byte at a time, and more than there are threads, leave the
// page its answers, and the server still ends at once.
TEST_F(Served, SlowClientsNeitherStarveThePageNorHoldTheEnd) {
    std::vector<socket_t> slow;
    // Opens 60 connections and keeps their sockets, because they must stay open until after Stop.
    for (int client = 0; client < 60; ++client) {
        const socket_t socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server_->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // These 22 bytes are the request line with its line end, 20 bytes, and the first two
        // letters of a header name. The head thus stops in the middle of a line.
        httplib::detail::send_socket(socket, "GET /rows HTTP/1.1\r\nHo", 22, 0);
        slow.push_back(socket);
    }
    std::atomic<bool> sending{true};
    std::thread drip([&] {
        // Adds one letter to the unfinished header name on each connection and then rests 50 ms.
        // No connection falls silent and no head is ever completed, so a limit on idle time alone
        // would not end them.
        while (sending) {
            for (socket_t socket : slow) {
                httplib::detail::send_socket(socket, "s", 1, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // The client gives up long before a slow client's head would be too late.
    client_->set_read_timeout(3, 0);
    // Several requests in turn, since a single one might get the last free thread.
    for (int request = 0; request < 5; ++request) {
        EXPECT_EQ(Get("/rows", {{"X-Shotrig-Token", server_->token()}}), 200) << "request " << request;
    }
    std::atomic<bool> stopped{false};
    // Stop runs on a thread of its own so that the test can time it. Called directly, a Stop that
    // hung would hang the test too.
    std::thread stop([&] {
        server_->Stop();
        stopped = true;
    });
    // Waits at most 1000 x 10 ms, ten seconds, and leaves as soon as Stop has returned.
    for (int wait = 0; wait < 1000 && !stopped; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stopped) << "Stop waited on the slow clients";
    // The order matters: the sending thread must have ended before its sockets are closed. Both
    // threads are joined even if the check above failed, because destroying a thread that is still
    // joinable ends the program.
    sending = false;
    drip.join();
    stop.join();
    for (socket_t socket : slow) {
        httplib::detail::close_socket(socket);
    }
}

// Reads the event stream until `count` states came, or a few seconds passed.
std::vector<std::string> States(int port, const std::string& token, size_t count,
                                std::atomic<bool>* connected) {
    // Each reader has a client of its own, since the stream occupies the connection for as long as
    // it runs. The read timeout limits a silence, so a server that stops sending cannot hold the
    // test.
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5, 0);
    std::vector<std::string> states;
    std::string buffer;
    client.Get("/events", {{"X-Shotrig-Token", token}}, [&](const char* data, size_t length) {
        *connected = true;
        // Pieces arrive as the network cuts them, not event by event, so an incomplete event waits
        // in the buffer for its rest.
        buffer.append(data, length);
        size_t end;
        // A blank line ends an event. The loop is needed because one piece can complete several.
        while ((end = buffer.find("\n\n")) != std::string::npos) {
            const std::string event = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            // Events of another kind are dropped. The prefix is 19 characters, 12 for "event:
            // state", one line break and 6 for "data: ", so the substring begins at the state
            // itself.
            const size_t at = event.find("event: state\ndata: ");
            if (at != std::string::npos) {
                states.push_back(event.substr(at + 19));
            }
        }
        // Returning false makes httplib give up the request, which is how an endless stream is
        // left once enough states have come.
        return states.size() < count;
    });
    return states;
}

// The first state is published before any page is open, so a page that opens later must be given
// the latest state at once. The second must then reach both pages.
TEST_F(Served, PushesEachStateToEveryOpenPage) {
    server_->Publish("{\"generation\": 1}");
    std::atomic<bool> connected[2] = {false, false};
    std::vector<std::string> seen[2];
    std::thread pages[2];
    // The page number is captured by value because the loop goes on changing it. Each thread
    // writes just its own entry of seen.
    for (int page = 0; page < 2; ++page) {
        pages[page] = std::thread(
            [&, page] { seen[page] = States(server_->port(), server_->token(), 2, &connected[page]); });
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Both pages must be counted and have received something before the second state goes out.
    // Published sooner, it could be the first state a page sees, and that page would then wait in
    // vain for another.
    while ((server_->listeners() < 2 || !connected[0] || !connected[1]) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Two lines: each goes as its own data line and comes back joined by the reader.
    server_->Publish("{\"generation\": 2,\n\"rows\": []}");
    for (int page = 0; page < 2; ++page) {
        // The join comes before the reads, as the thread may still be writing its states until
        // then.
        pages[page].join();
        ASSERT_EQ(seen[page].size(), 2u) << "page " << page;
        EXPECT_EQ(seen[page][0], "{\"generation\": 1}");
        // States cuts off the first "data: " only, so the prefix of the second line is still
        // there. A browser's EventSource strips both and joins the lines with a line break.
        EXPECT_EQ(seen[page][1], "{\"generation\": 2,\ndata: \"rows\": []}");
    }
}

// Each open page holds a worker; past a few the next is told to wait, and requests still get answers.
TEST_F(Served, OpensOnlySoManyEventStreams) {
    std::atomic<bool> done{false};
    std::atomic<int> open{0};
    std::vector<std::thread> pages;
    // Opens 16 streams, the most the server allows, each on a thread that stays inside Get.
    for (int page = 0; page < 16; ++page) {
        pages.emplace_back([&] {
            httplib::Client client("127.0.0.1", server_->port());
            client.Get("/events", {{"X-Shotrig-Token", server_->token()}}, [&](const char*, size_t) {
                ++open;
                return !done;
            });
        });
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The next request must be the 17th stream. Sent before the other 16 are counted, it could be
    // let in, and the check would fail.
    while (server_->listeners() < 16 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server_->listeners(), 16u);
    EXPECT_EQ(Get("/events", {{"X-Shotrig-Token", server_->token()}}), 503);
    EXPECT_NE(last_.find("too many pages"), std::string::npos);
    // An ordinary request still finds a free worker while the 16 streams hold theirs.
    EXPECT_EQ(Get("/rows", {{"X-Shotrig-Token", server_->token()}}), 200);
    // The flag is set before the publish: a receiver looks at it only when data arrives, so the
    // new state is what wakes each one, and it then returns false and ends its stream.
    done = true;
    server_->Publish("{}");
    for (std::thread& page : pages) {
        page.join();
    }
}

// The first server takes a free port and the second is told to use that one. Start must return
// false with an error that names the port, not share it or move to another.
TEST(LiveServer, RefusesAPortInUse) {
    live::LiveServer first({}, {});
    std::string error;
    ASSERT_TRUE(first.Start(&error)) << error;
    live::ServerOptions same;
    same.port = first.port();
    live::LiveServer second(same, {});
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find("port " + std::to_string(first.port())), std::string::npos) << error;
}

// Each address given is printed as the Host rule then takes it, or refused at the start.
TEST(LiveServer, ListensOnlyOnAnAddressItCanPrint) {
    // A null origin means that Start must refuse. Letter case, brackets and the long IPv6 form are
    // brought to one spelling, while short, hexadecimal, single-number and zero-padded IPv4 forms
    // are refused although some resolvers would take them.
    const struct {
        const char* given;
        const char* origin;
    } cases[] = {
        {"127.0.0.1", "http://127.0.0.1:"},
        {"LOCALHOST", "http://127.0.0.1:"},
        {"0:0:0:0:0:0:0:1", "http://[::1]:"},
        {"[::1]", "http://[::1]:"},
        {"127.1", nullptr},
        {"0x7f000001", nullptr},
        {"2130706433", nullptr},
        {"127.000.000.001", nullptr},
        {"attacker.example", nullptr},
    };
    for (const auto& each : cases) {
        live::ServerOptions options;
        options.address = each.given;
        live::Handlers handlers;
        // The state handler is enough here, as the rows are the only thing requested.
        handlers.state = [] { return std::string("{}"); };
        live::LiveServer server(options, handlers);
        std::string error;
        const bool started = server.Start(&error);
        if (each.origin == nullptr) {
            EXPECT_FALSE(started) << each.given << " started at " << server.origin();
            EXPECT_NE(error.find("in its usual form"), std::string::npos) << each.given << ": " << error;
            continue;
        }
        // Only an address with brackets may fail to start, because a machine can lack IPv6. A
        // failure on IPv4 loopback still fails the test below.
        if (!started && std::string(each.origin).find('[') != std::string::npos) {
            continue;  // no IPv6 loopback on this machine
        }
        ASSERT_TRUE(started) << each.given << ": " << error;
        EXPECT_EQ(server.origin(), each.origin + std::to_string(server.port())) << each.given;
        // The client is made from the printed origin and so sends that as its Host. The 200 shows
        // that the server accepts the address it printed.
        httplib::Client client(server.origin());
        const httplib::Result rows = client.Get("/rows", {{"X-Shotrig-Token", server.token()}});
        ASSERT_TRUE(rows) << each.given;
        EXPECT_EQ(rows->status, 200) << each.given << ": the Host rule refused the printed address";
    }
}

// The whole 127 network counts as loopback, and so do the IPv6 loopback in its spellings and
// localhost in any letter case. The address that stands for all interfaces does not, nor do
// private networks or an empty string.
TEST(LiveServer, TellsLoopbackAddresses) {
    for (const char* address :
         {"127.0.0.1", "127.1.2.3", "::1", "[::1]", "localhost", "LocalHost", "0:0:0:0:0:0:0:1"}) {
        EXPECT_TRUE(live::IsLoopback(address)) << address;
    }
    for (const char* address : {"0.0.0.0", "::", "192.168.1.2", "10.0.0.1", "128.0.0.1", ""}) {
        EXPECT_FALSE(live::IsLoopback(address)) << address;
    }
}

TEST(KeyBody, ReadsKeysBackAsTheSameFloats) {
    // Values that a careless conversion to text would lose: one near the largest float,
    // 1.17549435e-38 as the smallest normal one, a negative zero, and 0.1, which has no exact
    // binary form.
    const std::vector<CameraKey> keys = {{0.1f, -2.5e-7f, 3.4e38f, 3.14159274f, -1.0f, 0.0f},
                                         {1e-30f, 2.0f, -0.0f, 1.17549435e-38f, 7.0f, -3.0f}};
    live::KeyBody body;
    std::string error;
    // The 10 is the most keys the body may hold.
    ASSERT_TRUE(live::ParseKeyBody("{\"keys\": " + live::KeysJson(keys) + "}", 10, &body, &error)) << error;
    const std::vector<CameraKey>& read = body.keys;
    ASSERT_EQ(read.size(), keys.size());
    // Float equality takes -0.0 and 0.0 as the same, so the keys are compared in their encoded
    // form.
    EXPECT_EQ(tools::EncodeTrack(read), tools::EncodeTrack(keys));
}

// Bodies a page never sends, each refused with its reason; and the largest float as the page
// is sent it, taken back as that float.
TEST(KeyBody, RefusesWhatItCannotTakeForCertain) {
    // 3.4028236e38 is just past the largest float, 3.40282347e38, and far enough to round to
    // infinity. The 100 brackets stand in a member the reader does not know, yet their depth is
    // still refused. A repeated member is refused even where both values agree, and rows_base
    // takes a whole number from 0 up, not a string or a list.
    const struct {
        std::string body;
        const char* reason;
    } cases[] = {
        {"{\"keys\": [[1,2,3,0,0,0]], \"keys\": [[4,5,6,0,0,0]]}", "the body: \"keys\" is given twice"},
        {"{\"keys\": [[1,2,3,0,0,0]], \"place\": {\"key\": 0, \"key\": 0, \"eye\": [0,0,0]}}",
         "place: \"key\" is given twice"},
        {"{\"keys\": [[3.4028236e38,0,0,0,0,0]]}", "key 0, x: does not fit a 32-bit float"},
        {"{\"keys\": [[1,2,3,0,0,0]], \"x\": " + std::string(100, '[') + std::string(100, ']') + "}",
         "nests deeper than keys do"},
        {"{\"keys\": [[1,2,3,0,0,0], {}]}", "key 1: expected six numbers"},
        {"{\"keys\": [[1,2,3,0,0,[0]]]}", "key 0, az: not a number"},
        {"{\"keys\": [[1,2,3,0,0,0]], \"overwrite\": 1}", "overwrite: true or false"},
        {"{\"keys\": [[1,2,3,0,0,0]], \"rows_base\": -1}", "rows_base: the rows_id"},
        {"{\"keys\": [[1,2,3,0,0,0]], \"rows_base\": 1.5}", "rows_base: the rows_id"},
        {"{\"keys\": [[1,2,3,0,0,0]], \"rows_base\": \"3\"}", "rows_base: the rows_id"},
        {"{\"keys\": [[1,2,3,0,0,0]], \"rows_base\": [3]}", "rows_base: the rows_id"},
        {"{\"keys\": [[1,2,3,0,0,0]]} {}", "not JSON"},
    };
    for (const auto& each : cases) {
        live::KeyBody body;
        std::string error;
        EXPECT_FALSE(live::ParseKeyBody(each.body, 10, &body, &error)) << each.body.substr(0, 80);
        EXPECT_NE(error.find(each.reason), std::string::npos) << each.body.substr(0, 80) << ": " << error;
    }
    const float largest = std::numeric_limits<float>::max();
    const std::string sent = live::KeysJson({{largest, -largest, 0, 0, 0, 0}});
    // Nine significant digits are enough for a 32-bit float to be read back as the same value.
    // With fewer, the largest float could round up past the limit and be refused.
    EXPECT_EQ(sent, "[[3.40282347e+38,-3.40282347e+38,0,0,0,0]]");
    live::KeyBody body;
    std::string error;
    ASSERT_TRUE(live::ParseKeyBody("{\"keys\": " + sent + "}", 10, &body, &error)) << error;
    EXPECT_EQ(body.keys[0].x, largest);
    EXPECT_EQ(body.keys[0].y, -largest);
}

// How an edit reaches the other keys: read as sent, and refused with the member at fault.
TEST(KeyBody, ReadsAnEditOfOneKeyAndRefusesABadOne) {
    // The text stops before the closing brace, so that each case can add its members and close the
    // body. Its four keys have the indexes 0 to 3.
    const std::string keys = "{\"keys\": [[0,0,0,0,0,0],[1,0,0,0,0,0],[2,0,0,0,0,0],[3,0,0,0,0,0]]";
    live::KeyBody body;
    std::string error;
    ASSERT_TRUE(live::ParseKeyBody(keys + ", \"spread\": {\"key\": 2, \"from\": [1,2,3,0.5,-1,0], "
                                          "\"controls\": [0, 2, 3], \"radius\": 1.5}}",
                                   10, &body, &error))
        << error;
    // An edit is optional, so it is asserted to be there before its members are read.
    ASSERT_TRUE(body.edit.spread.has_value());
    EXPECT_EQ(body.edit.spread->key, 2u);
    EXPECT_EQ(tools::EncodeTrack({body.edit.spread->from}), tools::EncodeTrack({{1, 2, 3, 0.5f, -1, 0}}));
    EXPECT_EQ(body.edit.spread->controls, (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(body.edit.spread->radius, 1.5);
    EXPECT_FALSE(body.edit.rebake.has_value());
    // The same body is used again, so this also shows that reading a new one clears the edit of
    // the last. The pair in "between" goes with the list of controls: 0 and 2 are taken with three
    // controls although key 2 is not one of them, and refused below with only two.
    ASSERT_TRUE(live::ParseKeyBody(keys + ", \"rebake\": {\"controls\": [0, 1, 3], \"between\": [0, 2]}}", 10,
                                   &body, &error))
        << error;
    ASSERT_TRUE(body.edit.rebake.has_value());
    EXPECT_EQ(body.edit.rebake->first, 0u);
    EXPECT_EQ(body.edit.rebake->last, 2u);
    EXPECT_FALSE(body.edit.spread.has_value());
    ASSERT_TRUE(live::ParseKeyBody(keys + "}", 10, &body, &error)) << error;
    // A body with no edit clears both kinds.
    EXPECT_FALSE(body.edit.spread || body.edit.rebake);

    // With four keys, index 4 is one too high. Controls must rise strictly, so 0, 2, 2 is refused,
    // and there must be at least two. The pair in "between" must rise as well, and a radius cannot
    // be negative.
    const struct {
        std::string edit;
        const char* reason;
    } cases[] = {
        {"\"spread\": 3", "spread: an object"},
        {"\"spread\": {\"from\": [0,0,0,0,0,0]}", "spread: needs \"key\""},
        {"\"spread\": {\"key\": 4, \"from\": [0,0,0,0,0,0]}", "spread: needs \"key\""},
        {"\"spread\": {\"key\": -1, \"from\": [0,0,0,0,0,0]}", "spread: needs \"key\""},
        {"\"spread\": {\"key\": 1}", "spread, from: expected six numbers"},
        {"\"spread\": {\"key\": 1, \"from\": [0,0,0,0,0]}", "spread, from: expected six numbers"},
        {"\"spread\": {\"key\": 1, \"from\": [0,0,0,0,0,\"0\"]}", "spread, from: expected six numbers"},
        {"\"spread\": {\"key\": 1, \"from\": [0,0,0,0,0,1e39]}", "fit a 32-bit float"},
        {"\"spread\": {\"key\": 1, \"from\": [0,0,0,0,0,0], \"controls\": [0, 2, 2]}", "must rise"},
        {"\"spread\": {\"key\": 1, \"from\": [0,0,0,0,0,0], \"controls\": [0, 4]}", "one of the 4 keys"},
        {"\"spread\": {\"key\": 1, \"from\": [0,0,0,0,0,0], \"controls\": [1]}", "at least two"},
        {"\"spread\": {\"key\": 1, \"from\": [0,0,0,0,0,0], \"radius\": -1}", "radius: a number of keys"},
        {"\"spread\": {\"key\": 1, \"from\": [0,0,0,0,0,0], \"radius\": \"2\"}", "radius: a number of keys"},
        {"\"rebake\": {\"between\": [0, 1]}", "rebake: an object with \"controls\""},
        {"\"rebake\": {\"controls\": [0, 3]}", "rebake, between"},
        {"\"rebake\": {\"controls\": [0, 3], \"between\": [1, 0]}", "rebake, between"},
        {"\"rebake\": {\"controls\": [0, 3], \"between\": [0, 2]}", "rebake, between"},
        {"\"rebake\": {\"controls\": [3, 0], \"between\": [0, 1]}", "must rise"},
        {"\"spread\": {\"key\": 1, \"key\": 2, \"from\": [0,0,0,0,0,0]}", "spread: \"key\" is given twice"},
        {"\"spread\": {\"key\": 1, \"from\": [0,0,0,0,0,0]}, \"spread\": {}", "\"spread\" is given twice"},
        {"\"spread\": {\"key\": 1, \"from\": [[[0]]]}", "spread: nests deeper than an edit does"},
        // Kept while the body is read: bounded before the body's end, by the most keys it may hold.
        {"\"spread\": {\"key\": 1, \"controls\": [" +
             [] {
                 // Builds 101 zeros, one and then 100 more, against the cap of 10 keys passed to
                 // the parser.
                 std::string zeros = "0";
                 for (int index = 0; index < 100; ++index) {
                     zeros += ",0";
                 }
                 return zeros;
             }() +
             "]}",
         "spread: more numbers than a track has keys"},
    };
    for (const auto& each : cases) {
        EXPECT_FALSE(live::ParseKeyBody(keys + ", " + each.edit + "}", 10, &body, &error)) << each.edit;
        EXPECT_NE(error.find(each.reason), std::string::npos) << each.edit << ": " << error;
    }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// Bodies of the largest size a page may send, read under an address-space limit a few times
// their size above what the program uses already: refused or read without running out.
TEST(KeyBody, ReadsALargestBodyWithinAFewTimesItsSize) {
    const size_t size = live::kMostBodyBytes;
    // Repeats the part for as long as it and the tail still fit, so the body ends up within one
    // part of the size and never over it.
    const auto repeated = [&](const std::string& head, const std::string& part, const std::string& tail) {
        std::string text = head;
        while (text.size() + part.size() + tail.size() <= size) {
            text += part;
        }
        return text + tail;
    };
    const struct {
        const char* what;
        std::string body;
        bool read;
    } cases[] = {
        {"nesting", repeated("{\"keys\": [[0,0,0,0,0,0]], \"x\": ", "[", ""), false},
        // A member it does not know is passed over, not kept.
        {"empty objects", repeated("{\"keys\": [[0,0,0,0,0,0]], \"x\": [", "{},", "{}]}"), true},
        {"empty objects as keys", repeated("{\"keys\": [", "{},", "{}]}"), false},
        // An edit's member is kept whole, but never more of it than a track has keys.
        {"an edit's numbers",
         repeated("{\"keys\": [[0,0,0,0,0,0]], \"spread\": {\"controls\": [", "0,", "0]}}"), false},
        {"the most keys",
         [] {
             // Each key as long as a key may be, padded.
             std::string key = ",[1.25e-3,2.5,-3.75,0.5,1.5,-2.5]";
             // Pads the key with spaces to 6 x 26 = 156 characters, the comma before it included.
             // JSON allows spaces between values, so the key still reads as six numbers.
             key += std::string(6 * 26 - key.size(), ' ');
             std::string text = "{\"keys\": [[0,0,0,0,0,0]";
             // Starts at 1 because the text already holds the first key, which makes
             // kMostEditedKeys in total.
             for (size_t index = 1; index < live::kMostEditedKeys; ++index) {
                 text += key;
             }
             return text + "]}";
         }(),
         true},
    };
    for (const auto& each : cases) {
        // EXPECT_EXIT runs the block in a child process, so the lowered limit ends with it and
        // does not touch later tests. The first number in statm is the program's size in pages;
        // times the page size, that gives what is in use, and four body sizes are added. Exit code
        // 0 means the parser returned what the case expects. Running out of memory would end the
        // child in another way and fail the case.
        EXPECT_EXIT(
            {
                rlimit limit{};
                getrlimit(RLIMIT_AS, &limit);
                std::ifstream status("/proc/self/statm");
                size_t pages = 0;
                status >> pages;
                limit.rlim_cur = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + 4 * size;
                setrlimit(RLIMIT_AS, &limit);
                live::KeyBody body;
                std::string error;
                const bool read = live::ParseKeyBody(each.body, live::kMostEditedKeys, &body, &error);
                std::exit(read == each.read ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << each.what;
    }
}
#endif

// JSON has no form for NaN or infinity, so these are written as null. The key reader refuses a
// null as not a number, so such keys cannot be sent back as they are.
TEST(KeyBody, WritesKeysThatCannotBeJsonAsNull) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(live::KeysJson({{nan, 1, 2, -inf, 0.5f, 0}}), "[[null,1,2,null,0.5,0]]");
}

// A file counts as changed once it kept still for a poll, so a file still being written is not taken.
TEST(FileWatch, TakesAChangeOnceTheFileKeepsStill) {
    TempFolder folder;
    const std::string path = (folder.path() / "shot.cam").string();
    const std::string later = (folder.path() / "later.cam").string();
    // Opens the file to append, so each call makes it longer, and creates it if it is absent.
    const auto write = [](const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
    };
    write(path, std::string(24, 'a'));
    live::FileWatch watch;
    // The second path does not exist yet. It is watched all the same, so that its appearance can
    // be told later.
    watch.Watch({path, later});
    EXPECT_TRUE(watch.Poll().empty()) << "a file as it was when watched is no change";
    EXPECT_TRUE(watch.Poll().empty());
    // Still growing at every poll: never taken.
    for (int chunk = 0; chunk < 4; ++chunk) {
        // The file grows by 24 bytes before each poll, to 48, 72, 96 and then 120, so no two polls
        // in a row see the same size.
        write(path, std::string(24, 'b'));
        EXPECT_TRUE(watch.Poll().empty()) << "chunk " << chunk;
    }
    // Nothing was written since the last poll, so the change counts as finished and is told now.
    EXPECT_EQ(watch.Poll(), std::vector<std::string>{path}) << "kept still since the last poll";
    EXPECT_TRUE(watch.Poll().empty()) << "one change is told once";
    write(later, "x");
    // Appearing takes two polls like any change: this one notices the file, and the next finds it
    // unchanged and tells it.
    EXPECT_TRUE(watch.Poll().empty());
    EXPECT_EQ(watch.Poll(), std::vector<std::string>{later}) << "a file that appears";
    // An absent file has a state of its own to keep still in, so a removal also waits for a second
    // poll.
    std::filesystem::remove(later);
    EXPECT_TRUE(watch.Poll().empty());
    EXPECT_EQ(watch.Poll(), std::vector<std::string>{later}) << "a file that goes away";
    const live::FileStamp before = live::StampOf(path);
    // The same size, written again: seen by its time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // 120 bytes is what the file holds by now, 24 + 4 x 24. The size therefore stays the same, and
    // the pause before gives the new write a later time.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(120, 'c');
    ASSERT_EQ(live::StampOf(path).size, before.size);
    EXPECT_TRUE(watch.Poll().empty());
    EXPECT_EQ(watch.Poll(), std::vector<std::string>{path});
    // What this program wrote itself is no change.
    std::ofstream(path, std::ios::binary | std::ios::app) << "d";
    // Settle takes the file as it is now for the known state, so it must come after the write and
    // before the next poll.
    watch.Settle(path);
    EXPECT_TRUE(watch.Poll().empty());
    // The second poll counts most here, since that is when a change would be told.
    EXPECT_TRUE(watch.Poll().empty());
}

}  // namespace
