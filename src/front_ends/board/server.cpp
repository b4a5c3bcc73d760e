/*
 * Carries the board over HTTP: one io_context run by several threads, with a strand for each
 * connection. Server accepts, counts and caps connections; a Connection goes from next through
 * read_header, read_body, answer and write to on_write, and back to next while it is kept alive.
 * Its pending handlers own it and Server holds weak pointers only, so when a step starts nothing
 * further the object goes, its socket closes and leave gives its place back. On a signal serve
 * calls Server::stop, and it returns once the io_context has no work left.
 */
#include "front_ends/board/server.h"

#include <sys/resource.h>

#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "front_ends/board/check.h"
#include "front_ends/board/checkers.h"
#include "front_ends/board/routes.h"

namespace leaderboard {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Files kept besides the connections: the database, the log, the page's files.
constexpr int SPARE_FILES = 64;

// An IPv4 client that arrives on an IPv6 socket is written as plain IPv4, so that it has one
// spelling in the log and one count in per_address_.
std::string plain_address(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
    return a.to_string();
}

// Bytes from outside as the log writes them: printable ASCII, the rest \xNN.
std::string printable(std::string_view s) {
    std::string out;
    // Unsigned, so that a byte above 0x7f is not a negative number, which would pass the test
    // below as less than 0x20 and print as more than two digits.
    for (const unsigned char c : s) {
        // A space is escaped too, as \x20, since spaces part the fields of a log line, and a
        // backslash as \x5c, so that an escape cannot be imitated. A line break becomes \x0a and
        // cannot start a false line.
        if (c > 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // A backslash, an x, two digits and the closing zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// One line a request: time, client, method, path (the query without a
// name's value), status, bytes of the answer's body, milliseconds, and a
// refusal's reason.
void log_request(const std::string& client, const std::string& method, std::string_view target, unsigned status,
                 std::uint64_t bytes, Clock::time_point since, const std::string& reason) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    // The variant with its own buffer, since several threads write log lines at once.
    gmtime_r(&seconds, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
    const std::size_t mark = target.find('?');
    const std::string path =
        printable(target.substr(0, mark)) +
        (mark == std::string_view::npos ? std::string() : printable(query_for_log(target.substr(mark + 1))));
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    // Written in one call, so that lines of different threads do not mix. An empty method or path
    // becomes "-" to keep the number of fields the same.
    std::fprintf(stderr, "%s.%03dZ %s %s %s %u %llu %.1fms%s%s\n", when, static_cast<int>(ms), client.c_str(),
                 method.empty() ? "-" : method.c_str(), path.empty() ? "-" : path.c_str(), status,
                 static_cast<unsigned long long>(bytes), took, reason.empty() ? "" : " ", reason.c_str());
}

class Server;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, Server& server, std::string peer, bool trusted);
    ~Connection();
    void start();
    // On a stop: a connection between requests, or still in a header, is
    // closed; one whose header is read is answered, then closed. hard: closed
    // whatever it does.
    void stop(bool hard);

private:
    // stop cancels the pending wait only in idle, and failed logs a client's hanging up only in
    // body.
    enum class State { idle, header, body, answering };

    void next();
    void on_first_bytes(beast::error_code ec, std::size_t n);
    void read_header();
    void on_header(beast::error_code ec, std::size_t);
    void read_body();
    void on_body(beast::error_code ec, std::size_t);
    void failed(beast::error_code ec);
    void refuse(unsigned status, const std::string& reason);
    void answer();
    void write(Answer a);
    void on_write(beast::error_code ec, bool keep);
    void drain();

    // From start on, the members are used on this stream's strand: its own handlers run there, and
    // start, stop and the board's answer are sent there. That is why they need no lock.
    beast::tcp_stream stream_;
    Server& server_;
    const std::string peer_;
    const bool trusted_;
    // Kept from one request to the next: bytes read past the end of a request are the beginning of
    // the one that follows.
    beast::flat_buffer buffer_;
    // Made anew for each request, since a Beast parser reads one message only.
    std::optional<http::request_parser<http::string_body>> parser_;
    // async_write keeps just a reference to the message, so it must live until the write is done.
    // The type is void because it holds an empty, a string or a file response.
    std::shared_ptr<void> response_;  // the answer being written
    State state_ = State::idle;
    bool stopping_ = false;
    bool unread_ = false;  // the request's body is left unread: drain before closing
    Clock::time_point began_;
    // client_ is the peer's address until answer has the whole request and can look at the proxy's
    // header.
    std::string client_, method_, target_, reason_;
    unsigned version_ = 11, status_ = 0;
    bool keep_alive_ = false, head_ = false;
    std::uint64_t bytes_ = 0, drained_ = 0;
    std::unique_ptr<std::array<char, 16384>> scratch_;  // for drain, made when needed
};

class Server {
public:
    // retry_ takes its executor from acceptor_, so acceptor_ must stay declared before it.
    Server(const Settings& s, Board& board, asio::io_context& ioc)
        : settings(s),
          board(board),
          ioc_(ioc),
          acceptor_(asio::make_strand(ioc)),
          retry_(acceptor_.get_executor()),
          deadline_(asio::make_strand(ioc)) {
        // make_address throws on a text that is not an address.
        for (const std::string& a : s.trusted_proxies) trusted_.push_back(asio::ip::make_address(a));
    }

    // The port it listens on, or nullopt with the system's reason.
    std::optional<unsigned short> listen(std::string& error) {
        beast::error_code ec;
        tcp::resolver resolver(ioc_);
        // Only the first address found is used. Each later step runs only while ec is clear, so
        // the message returned is that of the first failure.
        const auto found = resolver.resolve(settings.host, std::to_string(settings.port),
                                            tcp::resolver::numeric_service | tcp::resolver::passive, ec);
        if (!ec && found.empty()) ec = asio::error::host_not_found;
        if (!ec) {
            const tcp::endpoint at = found.begin()->endpoint();
            acceptor_.open(at.protocol(), ec);
            // Not SO_REUSEPORT: a second server on a port in use is an error, not a silent sharer.
            if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
            if (!ec) acceptor_.bind(at, ec);
            // The kernel caps the backlog at its own maximum (net.core.somaxconn).
            if (!ec) acceptor_.listen(std::numeric_limits<int>::max(), ec);
        }
        if (ec) {
            error = ec.message();
            return std::nullopt;
        }
        // Asked of the socket and not taken from the settings: with port 0 the system picks one.
        return acceptor_.local_endpoint().port();
    }

    void accept() {
        // One accept is pending at a time, and the handler starts the next. Each socket gets a
        // strand of its own, so connections run in parallel while the handlers of one never do.
        acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                if (stopping) return;
                // Out of files or memory for a moment: the backlog holds the next ones.
                std::fprintf(stderr, "ochimono-board: cannot accept a connection: %s\n", ec.message().c_str());
                // A pause before the next try: while files are short, accept would fail again at
                // once and the loop would spin.
                retry_.expires_after(std::chrono::milliseconds(50));
                retry_.async_wait([this](beast::error_code e) {
                    if (!e) accept();
                });
                return;
            }
            admit(std::move(socket));
            if (!stopping) accept();
        });
    }

    // Stops accepting: the connections the kernel holds already are taken
    // first, so that a request sent whole before the stop is answered.
    void stop() {
        // Set before anything else, so that the accept handler does not start again and a
        // connection admitted from now on is told to stop by admit itself.
        stopping = true;
        asio::post(acceptor_.get_executor(), [this] {
            beast::error_code ec;
            // Without blocking, the loop below ends with an error as soon as the kernel has no
            // more connections waiting.
            acceptor_.non_blocking(true, ec);
            for (;;) {
                tcp::socket socket(asio::make_strand(ioc_));
                acceptor_.accept(socket, ec);
                if (ec) break;
                admit(std::move(socket));
            }
            acceptor_.close(ec);
            retry_.cancel();
        });
        for (const auto& c : open_connections()) c->stop(false);
        // What is still open a request's time later is closed.
        asio::post(deadline_.get_executor(), [this] {
            deadline_.expires_after(std::chrono::seconds(settings.timeout_seconds));
            deadline_.async_wait([this](beast::error_code e) {
                if (!e)
                    for (const auto& c : open_connections()) c->stop(true);
            });
            // Covers the case where the last connection left before the timer was set, when the
            // cancel from leave came too early. A timer left running would keep the io_context,
            // and so serve, going for the whole timeout.
            const std::lock_guard<std::mutex> lock(mutex_);
            if (open_ == 0) deadline_.cancel();
        });
    }

    // The client's address: the peer's, or from a trusted proxy the last hop of X-Forwarded-For.
    std::string client_of(const std::string& peer, bool trusted, const HttpRequest& q) const {
        if (!trusted) return peer;
        std::string_view last;
        const auto hops = q.equal_range("X-Forwarded-For");
        for (auto field = hops.first; field != hops.second; ++field)
            last = std::string_view(field->value().data(), field->value().size());
        // Of "one, two" only "two" is used, the entry added by the proxy that is connected here;
        // what stands before it may have been written by the client. A missing header or a text
        // that is not an address falls back to the peer.
        const std::size_t comma = last.rfind(',');
        if (comma != std::string_view::npos) last.remove_prefix(comma + 1);
        while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
        while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
        beast::error_code ec;
        const auto address = asio::ip::make_address(std::string(last), ec);
        return ec || last.empty() ? peer : plain_address(address);
    }

    // The counterpart of the counting in admit, called from the destructor of a Connection. A
    // trusted peer was not counted by address, so it is not taken off there either.
    void leave(Connection* c, const std::string& peer, bool trusted) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Still inside the destructor, so no new Connection can have the same pointer as its key
        // yet.
        connections_.erase(c);
        --open_;
        if (!trusted) {
            const auto it = per_address_.find(peer);
            if (it != per_address_.end() && --it->second == 0) per_address_.erase(it);
        }
        // Posted, because deadline_ may be touched on its own strand only and this can run on any
        // thread.
        if (stopping && open_ == 0) asio::post(deadline_.get_executor(), [this] { deadline_.cancel(); });
    }

    const Settings& settings;
    Board& board;
    std::atomic<bool> stopping{false};

private:
    // Counted as they are accepted: past a cap a connection is closed at
    // once, never left to wait behind others.
    void admit(tcp::socket socket) {
        beast::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        const auto remote = socket.remote_endpoint(ec);
        if (ec) return;  // gone already
        const asio::ip::address address = remote.address();
        const std::string peer = plain_address(address);
        // Compared in both forms: the list may hold the IPv4 address while the socket reports it
        // mapped into IPv6.
        const bool trusted =
            std::find(trusted_.begin(), trusted_.end(), address) != trusted_.end() ||
            (address.is_v6() && address.to_v6().is_v4_mapped() &&
             std::find(trusted_.begin(), trusted_.end(),
                       asio::ip::address(asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()))) !=
                 trusted_.end());
        std::string refusal;
        {
            // Test and count are done under one lock, and before the Connection exists, because
            // its destructor takes the count back. With a cap of 2 from an address, the third
            // finds 2 and is refused.
            const std::lock_guard<std::mutex> lock(mutex_);
            if (open_ >= settings.max_connections)
                refusal = "refused: " + std::to_string(open_) + " connections are open, the most";
            else if (!trusted && per_address_[peer] >= settings.connections_per_address)
                refusal = "refused: " + std::to_string(settings.connections_per_address) +
                          " connections are open from this address, the most";
            if (refusal.empty()) {
                ++open_;
                if (!trusted) ++per_address_[peer];
            } else if (!trusted && per_address_[peer] == 0) {
                // Looking the peer up with [] has made an entry of zero. It is dropped, or the map
                // would grow with each refused address.
                per_address_.erase(peer);
            }
        }
        if (!refusal.empty()) {
            log_request(peer, "", "", 0, 0, Clock::now(), refusal);
            return;  // closed as the socket goes
        }
        auto c = std::make_shared<Connection>(std::move(socket), *this, peer, trusted);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Entered before start and before stopping is read below. stop sets the flag first and
            // lists the connections after, so a connection admitted meanwhile is found by one of
            // the two, or by both, which does no harm.
            connections_[c.get()] = c;
        }
        c->start();
        if (stopping) c->stop(false);
    }

    // Returns owning pointers so that the callers work on them after the lock is gone. If one of
    // these turns out to be the last owner, the destructor calls leave, which takes the same
    // mutex.
    std::vector<std::shared_ptr<Connection>> open_connections() {
        std::vector<std::shared_ptr<Connection>> list;
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [_, weak] : connections_)
            if (auto c = weak.lock()) list.push_back(std::move(c));
        return list;
    }

    asio::io_context& ioc_;
    tcp::acceptor acceptor_;  // and retry_: on one strand
    asio::steady_timer retry_;
    asio::steady_timer deadline_;  // on a strand of its own
    std::vector<asio::ip::address> trusted_;
    // Guards open_, per_address_ and connections_, which are used from the strands of the
    // acceptor, the deadline and the connections.
    std::mutex mutex_;
    int open_ = 0;
    std::unordered_map<std::string, int> per_address_;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> connections_;
};

Connection::Connection(tcp::socket socket, Server& server, std::string peer, bool trusted)
    : stream_(std::move(socket)), server_(server), peer_(std::move(peer)), trusted_(trusted) {}

Connection::~Connection() { server_.leave(this, peer_, trusted_); }

// Apart from the constructor, because shared_from_this works only once a shared_ptr owns the
// object.
void Connection::start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->next(); });
}

void Connection::stop(bool hard) {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this(), hard] {
        // Seen by write, which then tells the client that the connection closes, and by next,
        // which closes it instead of waiting for another request.
        self->stopping_ = true;
        if (hard) return self->stream_.close();
        // Between requests: the wait is cancelled, and what has come of a request is read on.
        if (self->state_ == State::idle) self->stream_.cancel();
    });
}

// Between requests: a kept-alive connection has idle_seconds to begin the next one.
void Connection::next() {
    if (stopping_) return stream_.close();
    state_ = State::idle;
    parser_.emplace();
    parser_->header_limit(HEADER_BYTES);
    // The upper bound while the header is read; on_header lowers it for what is not a submission.
    parser_->body_limit(MAX_RECORDING_BYTES);
    client_ = peer_;
    method_.clear();
    target_.clear();
    reason_.clear();
    unread_ = false;
    // The client sent its next request along with the last one: its bytes are here already, and
    // waiting for the socket could wait for nothing.
    if (buffer_.size() > 0) return read_header();
    stream_.expires_after(std::chrono::seconds(server_.settings.idle_seconds));
    stream_.async_read_some(buffer_.prepare(4096),
                            beast::bind_front_handler(&Connection::on_first_bytes, shared_from_this()));
}

void Connection::on_first_bytes(beast::error_code ec, std::size_t n) {
    beast::error_code ignored;
    if (ec == asio::error::operation_aborted && stopping_ && stream_.socket().available(ignored) > 0)
        return read_header();  // stopped as a request was coming: it is answered
    if (ec) return;            // closed, idle past its time, or stopped: nothing asked, nothing to answer
    // Only now do the n bytes read into the prepared space count as content of the buffer.
    buffer_.commit(n);
    read_header();
}

// From its first byte, a request has timeout_seconds to come whole.
void Connection::read_header() {
    state_ = State::header;
    began_ = Clock::now();
    // A fixed point in time and not a span from the last read: the body is read under the same
    // deadline, so a client that sends a byte now and then gains no time.
    stream_.expires_at(began_ + std::chrono::seconds(server_.settings.timeout_seconds));
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Connection::on_header, shared_from_this()));
}

void Connection::on_header(beast::error_code ec, std::size_t) {
    if (ec) return failed(ec);
    const auto& h = parser_->get();
    // The method is made printable here, while target_ stays as sent: log_request has to split its
    // query before escaping it.
    method_ = printable(std::string_view(h.method_string().data(), h.method_string().size()));
    target_ = std::string(h.target());
    version_ = h.version();
    keep_alive_ = h.keep_alive();
    if (static_cast<std::size_t>(std::distance(h.begin(), h.end())) > HEADER_FIELDS)
        return refuse(431, "the request's header has more than " + std::to_string(HEADER_FIELDS) + " fields");
    const auto encoding = h[http::field::content_encoding];
    // "identity" means no encoding at all and is let through.
    if (h.count(http::field::content_encoding) && !beast::iequals(encoding, "identity"))
        return refuse(415, "no Content-Encoding is taken: send the recording's text as it is");
    const std::string_view target(target_);
    const bool submission = h.method() == http::verb::post && target.substr(0, target.find('?')) == "/api/games";
    const std::uint64_t most = submission ? MAX_RECORDING_BYTES : OTHER_BODY_BYTES;
    // Without a length or chunks the end of a POST's body cannot be told. Other methods without
    // them simply have no body.
    if (h.method() == http::verb::post && !parser_->chunked() && !parser_->content_length())
        return refuse(411, "a length is needed: send a Content-Length, or the body in chunks");
    // A length announced as too big is refused before any of the body is read. A chunked body
    // announces none, so there the parser's limit below stops the reading, and failed gives the
    // same 413.
    if (parser_->content_length() && *parser_->content_length() > most)
        return refuse(413, submission ? TOO_BIG_REASON : "too big: this request takes no body");
    parser_->body_limit(most);
    // A request without a body is complete with its header.
    if (parser_->is_done()) return answer();
    state_ = State::body;
    // A client that sends this header waits for the go-ahead before it sends the body. It comes
    // only after the checks above, so a refused client can spare itself the sending.
    if (!beast::iequals(h[http::field::expect], "100-continue")) return read_body();
    auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, version_);
    response_ = go_on;
    http::async_write(stream_, *go_on, [self = shared_from_this()](beast::error_code e, std::size_t) {
        if (e) return;
        self->read_body();
    });
}

void Connection::read_body() {
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Connection::on_body, shared_from_this()));
}

void Connection::on_body(beast::error_code ec, std::size_t) {
    if (ec) return failed(ec);
    answer();
}

// Sorts the errors by whether an answer can still be given: a limit passed or a malformed request
// is refused with a status, while a timeout or a closed connection is logged or dropped.
void Connection::failed(beast::error_code ec) {
    if (ec == http::error::header_limit)
        return refuse(431,
                      "the request's header is too large: at most " + std::to_string(HEADER_BYTES / 1024) + " KiB");
    if (ec == http::error::body_limit) {
        const bool submission = std::string_view(target_).substr(0, target_.find('?')) == "/api/games";
        return refuse(413, submission ? TOO_BIG_REASON : "too big: this request takes no body");
    }
    // The stream has closed the socket by itself when its time ran out, so the 408 stands in the
    // log only.
    if (ec == beast::error::timeout)
        return log_request(peer_, method_, target_, 408, 0, began_,
                           "closed: no whole request in " + std::to_string(server_.settings.timeout_seconds) + " s");
    if (ec == asio::error::operation_aborted) return;  // stopped
    // A client that leaves before its header is complete is not logged; one that leaves in the
    // middle of a body is.
    if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof) {
        if (state_ == State::body)
            log_request(peer_, method_, target_, 400, 0, began_, "closed by the client mid-request");
        return;
    }
    // Compares the category, not the single error, so this catches the other errors of Beast's
    // HTTP parser too.
    if (ec.category() == beast::http::make_error_code(http::error::bad_target).category())
        return refuse(400, "bad request: " + ec.message());
    // The connection failed: nobody to answer.
}

// A request refused before it was read whole: answered, then the
// connection is closed.
void Connection::refuse(unsigned status, const std::string& reason) {
    stream_.expires_at(began_ + std::chrono::seconds(server_.settings.timeout_seconds));
    // The rest of the body may still be coming and would be read as the next request, so the
    // connection cannot be kept.
    keep_alive_ = false;
    unread_ = true;
    state_ = State::answering;
    Answer a = refused(status, reason);
    // This answer does not pass through Board::answer, which adds the header to the others.
    a.headers.emplace_back("X-Content-Type-Options", "nosniff");
    write(std::move(a));
}

void Connection::answer() {
    state_ = State::answering;
    // The check of a submission may take longer than a request's time, and nothing is being read
    // or written meanwhile. write sets a new limit.
    stream_.expires_never();
    HttpRequest q = parser_->release();
    // This and head_ must be read before q is moved to the board.
    client_ = server_.client_of(peer_, trusted_, q);
    head_ = q.method() == http::verb::head;
    // The loop keeps running until a late answer is posted back here.
    auto back = asio::prefer(stream_.get_executor(), asio::execution::outstanding_work.tracked);
    // The board may call back on any thread, even before answer returns. Posting brings the answer
    // to the strand, and self keeps the connection alive until then.
    server_.board.answer(client_, std::move(q), [self = shared_from_this(), back](Answer a) {
        asio::post(back, [self, a = std::move(a)]() mutable { self->write(std::move(a)); });
    });
}

void Connection::write(Answer a) {
    // Fixed once and handed to on_write, so that what happens after the answer is what its header
    // told the client. A stop that comes in between is caught by next.
    const bool keep = keep_alive_ && !stopping_;
    status_ = a.status;
    reason_ = a.reason;
    stream_.expires_after(std::chrono::seconds(server_.settings.timeout_seconds));
    auto done = [self = shared_from_this(), keep](beast::error_code ec, std::size_t) { self->on_write(ec, keep); };
    // HEAD skips this branch: its answer needs the file's size and not the file.
    if (!a.file.path.empty() && !head_) {
        auto res = std::make_shared<http::response<http::file_body>>(static_cast<http::status>(a.status), version_);
        beast::error_code ec;
        res->body().open(a.file.path.c_str(), beast::file_mode::scan, ec);
        // The file was found but cannot be opened now. The refusal names no file, so this second
        // call takes the branch below and goes no deeper.
        if (ec) return write(refused(404, "not found"));
        for (const auto& [name, value] : a.headers) res->set(name, value);
        res->keep_alive(keep);
        res->prepare_payload();
        bytes_ = res->body().size();
        response_ = res;
        return http::async_write(stream_, *res, std::move(done));
    }
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(a.status), version_);
    for (const auto& [name, value] : a.headers) res->set(name, value);
    res->keep_alive(keep);
    const std::uint64_t length = a.file.path.empty() ? a.body.size() : a.file.size;
    if (head_) {
        // Set by hand, since prepare_payload would count the empty body and say 0.
        res->content_length(length);  // as GET would answer, without the body
        bytes_ = 0;
    } else {
        res->body() = std::move(a.body);
        res->prepare_payload();
        bytes_ = length;
    }
    response_ = res;
    http::async_write(stream_, *res, std::move(done));
}

void Connection::on_write(beast::error_code ec, bool keep) {
    response_.reset();
    // Logged when the write has ended, so the time covers reading, checking and sending, and a
    // client that did not take its answer shows up in the reason.
    log_request(client_, method_, target_, status_, bytes_, began_,
                ec ? reason_ + (reason_.empty() ? "" : "; ") + "the answer was not taken: " + ec.message() : reason_);
    if (ec) return;
    if (keep) return next();
    beast::error_code ignored;
    // Closes the sending side only: the client sees the end of the answer while its own bytes can
    // still be read.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (!unread_) return;
    scratch_ = std::make_unique<std::array<char, 16384>>();
    // Set once and not renewed in drain, so the second covers all the reads together.
    stream_.expires_after(std::chrono::seconds(1));
    drain();
}

// What the client still sends of a refused request is read and dropped for
// a second and up to a recording's size, so that closing does not reset the
// connection before the client has read its answer.
void Connection::drain() {
    stream_.async_read_some(asio::buffer(*scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->drained_ += n;
        // When this starts no further read, the last reference goes with the handler and the
        // connection is closed.
        if (!ec && self->drained_ < MAX_RECORDING_BYTES) self->drain();
    });
}

// Files this process may open: raised to the hard limit, enough for the connections.
bool enough_files(int connections, std::string& error) {
    rlimit files{};
    // If the limit cannot be read there is nothing to compare, and the server starts anyway.
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return true;
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        // Read again instead of assumed, since setrlimit may fail; the test below uses what is
        // really in force.
        getrlimit(RLIMIT_NOFILE, &files);
    }
    // 1000 connections need 1000 + 64 = 1064 files.
    const rlim_t needed = static_cast<rlim_t>(connections) + SPARE_FILES;
    if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= needed) return true;
    error = "--max-connections " + std::to_string(connections) + " needs " + std::to_string(needed) +
            " open files, and this process may open " + std::to_string(files.rlim_cur) + " (ulimit -n)";
    return false;
}

}  // namespace

// Returns 1 when the server cannot start and 0 after a stop. settings and store are used by
// reference until then.
int serve(const Settings& settings, Store& store) {
    // Writing to a connection the client has closed would otherwise end the process with this
    // signal; ignored, it is an ordinary error of the write.
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    if (!enough_files(settings.max_connections, error)) {
        std::fprintf(stderr, "ochimono-board: %s\n", error.c_str());
        return 1;
    }
    asio::io_context ioc(settings.threads);
    SubmitSettings checks;
    checks.submissions_per_minute = settings.submissions_per_minute;
    checks.check_cpu_seconds_per_minute = settings.check_seconds_per_minute;
    // Days to seconds, in 64 bits: 30 days are 2,592,000.
    checks.max_age = settings.max_age_days * std::int64_t{24 * 3600};
    checks.checkers = settings.checkers;
    checks.limits.cpu_ms = settings.check_cpu_ms;
    // MiB to bytes, widened before the shift: 512 << 20 is 536,870,912, and from 2048 on a 32-bit
    // int would overflow.
    checks.limits.memory_bytes = std::int64_t{settings.check_memory_mb} << 20;
    Board board(store, checks, settings.site, settings.page_url);
    Server server(settings, board, ioc);
    // Only an IPv6 address has a colon, and in a URL it must stand in brackets to be told from the
    // port.
    const bool v6 = settings.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + settings.host + "]" : settings.host;
    // Taken before the address is told: a client may stop the server as soon as it knows where it is.
    asio::signal_set stops(ioc, SIGTERM, SIGINT);
    stops.async_wait([&](beast::error_code ec, int) {
        if (!ec) server.stop();
    });
    const auto port = server.listen(error);
    if (!port) {
        std::fprintf(stderr, "ochimono-board: cannot listen on %s:%d: %s\n", host.c_str(), settings.port,
                     error.c_str());
        return 1;
    }
    std::fprintf(stderr,
                 "ochimono-board %s: listening on http://%s:%u/ with the database %s; a request in %d s, idle %d s, "
                 "body %zu MiB, header %zu KiB and %zu fields, %d connections, %d from one address, %d submissions a "
                 "minute from one address, %d threads, a checker's address space %s\n",
                 replaying_version().c_str(), host.c_str(), static_cast<unsigned>(*port), settings.database.c_str(),
                 settings.timeout_seconds, settings.idle_seconds, MAX_RECORDING_BYTES >> 20, HEADER_BYTES / 1024,
                 HEADER_FIELDS, settings.max_connections, settings.connections_per_address,
                 settings.submissions_per_minute, settings.threads,
                 checkers_limit_memory() ? (std::to_string(settings.check_memory_mb) + " MiB at most").c_str()
                                         : "unlimited (the sanitizers')");
    std::fflush(stderr);

    // The socket has been listening since listen; clients that came in the meantime wait in the
    // kernel's backlog.
    server.accept();
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread runs the loop as well: with 4 threads, 3 are
    // started here.
    for (int i = 1; i < settings.threads; ++i) threads.emplace_back([&] { ioc.run(); });
    // Returns when nothing is pending any more: the acceptor closed, the timers done and the last
    // connection gone.
    ioc.run();
    for (std::thread& t : threads) t.join();
    return 0;
}

}  // namespace leaderboard
