// Load for an HTTP server on this machine: N kept-alive connections, each
// asking GET PATH again as soon as it has its answer, for S seconds. Prints
// one JSON line: answers, answers per second, p50 and p99 in microseconds,
// and the requests that failed. Each connection is a thread of its own with
// Beast's own client, so the figures are the server's, not a parser's here.
//
// usage: ochimono-http-load HOST PORT PATH CONNECTIONS SECONDS [fresh]
// fresh: a new connection for every request (Connection: close).
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    if (argc != 6 && !(argc == 7 && std::string(argv[6]) == "fresh")) {
        std::fprintf(stderr, "usage: ochimono-http-load HOST PORT PATH CONNECTIONS SECONDS [fresh]\n");
        return 2;
    }
    const std::string host = argv[1], port = argv[2], path = argv[3];
    const int connections = std::atoi(argv[4]);
    const bool fresh = argc == 7;
    const auto end = Clock::now() + std::chrono::duration<double>(std::atof(argv[5]));
    std::mutex mutex;
    std::vector<double> all;
    std::atomic<long> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            asio::io_context ioc;
            beast::tcp_stream stream(ioc);
            beast::flat_buffer buffer;
            auto connect = [&] {
                beast::error_code ec;
                stream.socket().close(ec);
                stream.connect(tcp::resolver(ioc).resolve(host, port));
                stream.socket().set_option(tcp::no_delay(true));
            };
            try {
                connect();
            } catch (const std::exception&) {
                ++failed;
                return;
            }
            http::request<http::empty_body> q{http::verb::get, path, 11};
            q.set(http::field::host, host);
            q.keep_alive(!fresh);
            bool first = true;
            while (Clock::now() < end) {
                const auto t0 = Clock::now();
                beast::error_code ec;
                if (fresh && !first) {
                    try {
                        connect();
                    } catch (const std::exception&) {
                        ++failed;
                        continue;
                    }
                }
                first = false;
                http::response<http::string_body> r;
                http::write(stream, q, ec);
                if (!ec) http::read(stream, buffer, r, ec);
                if (ec || r.result_int() != 200) {
                    ++failed;
                    buffer.clear();
                    try {
                        connect();
                    } catch (const std::exception&) {
                        return;
                    }
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                if (!fresh && !r.keep_alive()) connect();
            }
            const std::lock_guard<std::mutex> lock(mutex);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    }
    const auto start = Clock::now();
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(all.begin(), all.end());
    auto at = [&](double p) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * (all.size() - 1))]; };
    std::printf("{\"answers\": %zu, \"per_second\": %.0f, \"p50_us\": %.1f, \"p99_us\": %.1f, \"failed\": %ld}\n",
                all.size(), all.size() / seconds, at(0.5), at(0.99), failed.load());
    return 0;
}
