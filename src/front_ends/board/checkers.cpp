#include "front_ends/board/checkers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace leaderboard {
namespace {

using json = nlohmann::json;

// A message on a pipe: its length in decimal, a newline, its bytes.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// In one write, so that the reader wakes once for the whole message.
bool send_message(int fd, std::string_view data) {
    std::string message = std::to_string(data.size()) + "\n";
    message.append(data);
    return write_all(fd, message);
}

// A pipe that holds the largest message whole where the system allows it
// (fs.pipe-max-size), so that neither side waits on the other mid-message.
void widen(int fd) { fcntl(fd, F_SETPIPE_SZ, 1 << 20); }

// Reads whole messages from a pipe, waiting at most until deadline (steady
// clock, ms; -1: for ever).
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    enum class Got { message, closed, late };
    Got next(std::string& message, std::int64_t deadline_ms, std::size_t most) {
        for (;;) {
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::size_t size = 0;
                const auto [end, ec] = std::from_chars(buffer_.data(), buffer_.data() + nl, size);
                if (ec != std::errc() || end != buffer_.data() + nl || size > most) return Got::closed;
                if (buffer_.size() >= nl + 1 + size) {
                    message = buffer_.substr(nl + 1, size);
                    buffer_.erase(0, nl + 1 + size);
                    return Got::message;
                }
            }
            int wait = -1;
            if (deadline_ms >= 0) {
                const std::int64_t now = steady_ms();
                if (now >= deadline_ms) return Got::late;
                wait = static_cast<int>(deadline_ms - now);
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, wait);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return Got::late;
            char chunk[65536];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Got::closed;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    static std::int64_t steady_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    int fd_;
    std::string buffer_;
};

constexpr std::size_t ANSWER_MOST = 2 * MAX_RECORDING_BYTES + 65536;

// A worker's status when a check would take more than its address space.
constexpr int OUT_OF_MEMORY_STATUS = 3;

std::int64_t cpu_ms_used() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// A worker's answer: the figures as a line of JSON, then the canonical
// recording as it is (escaping it would cost as much as a tenth of a check).
std::string answer_message(const Check& c, std::int64_t cpu_ms) {
    const json figures = {{"accepted", c.accepted},
                          {"status", c.status},
                          {"reason", c.reason},
                          {"score", c.game.score},
                          {"lines", c.game.lines},
                          {"level", c.game.level},
                          {"played_ms", c.game.played_ms},
                          {"time", c.game.time},
                          {"version", c.game.version},
                          {"cpu_ms", cpu_ms},
                          {"one_game", c.game.one_game}};
    return figures.dump() + "\n" + c.canonical;
}

Check check_of(const json& j, std::string canonical) {
    Check c;
    c.accepted = j.at("accepted").get<bool>();
    c.status = j.at("status").get<int>();
    c.reason = j.at("reason").get<std::string>();
    c.game.score = j.at("score").get<std::int32_t>();
    c.game.lines = j.at("lines").get<std::int32_t>();
    c.game.level = j.at("level").get<std::int32_t>();
    c.game.played_ms = j.at("played_ms").get<std::int64_t>();
    c.game.time = j.at("time").get<std::int64_t>();
    c.game.version = j.at("version").get<std::string>();
    c.game.one_game = j.at("one_game").get<bool>();
    c.canonical = std::move(canonical);
    return c;
}

bool number_of(const char* text, std::int64_t& value) {
    const std::string_view s(text);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && value > 0;
}

// One worker process and the thread that feeds it.
class Worker {
public:
    Worker(const std::string& program, const CheckerLimits& limits) : program_(program), limits_(limits) { start(); }
    ~Worker() { stop(); }

    // Sends text to be checked; receive gives its answer. A worker that
    // cannot be started is said so to each request, and tried again at the next.
    void send(const std::string& text) {
        if (pid_ < 0) start();
        sent_at_ = Reader::steady_ms();
        sent_ = pid_ >= 0 && send_message(to_, text);
    }

    // The answer to what was sent, the worker started again when it died on it.
    CheckAnswer receive() {
        if (pid_ < 0) return failed("the board cannot start a checker");
        CheckAnswer a;
        std::string message;
        const std::int64_t deadline = sent_at_ + limits_.cpu_ms * 3 + 10000;
        Reader::Got got = Reader::Got::closed;
        if (sent_) got = reader_->next(message, deadline, ANSWER_MOST);
        if (got == Reader::Got::message) {
            try {
                const std::size_t nl = message.find('\n');
                const json j = json::parse(std::string_view(message).substr(0, nl));
                if (nl == std::string::npos) throw json::other_error::create(0, "no canonical recording", nullptr);
                a.check = check_of(j, message.substr(nl + 1));
                a.cpu_ms = j.at("cpu_ms").get<std::int64_t>();
                return a;
            } catch (const json::exception&) {
                // A worker that answers nonsense is ended like one that died.
            }
        }
        if (got == Reader::Got::late) kill(pid_, SIGKILL);
        const std::string why = ended(got == Reader::Got::late);
        start();
        return failed(why);
    }

private:
    static CheckAnswer failed(const std::string& why) {
        CheckAnswer a;
        a.failed = true;
        a.check.status = 500;
        a.check.reason = "the check failed: " + why;
        return a;
    }

    void start() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigfillset(&defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const std::string cpu = std::to_string(limits_.cpu_ms), memory = std::to_string(limits_.memory_bytes);
        std::vector<char*> argv = {const_cast<char*>(program_.c_str()), const_cast<char*>(WORKER_ARGUMENT.data()),
                                   const_cast<char*>(cpu.c_str()), const_cast<char*>(memory.c_str()), nullptr};
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(in[0]);
        close(out[1]);
        widen(in[1]);
        widen(out[0]);
        if (rc != 0) {
            close(in[1]);
            close(out[0]);
            std::fprintf(stderr, "ochimono-board: cannot start a checker: %s\n", std::strerror(rc));
            return;
        }
        pid_ = pid;
        to_ = in[1];
        from_ = out[0];
        reader_ = std::make_unique<Reader>(from_);
    }

    // Closes the pipes and reaps the worker: why it ended.
    std::string ended(bool late) {
        close(to_);
        close(from_);
        reader_.reset();
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        std::string why;
        if (late)
            why = "the checker did not answer in time";
        else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGPROF))
            why = "the replay ran past its CPU limit";
        else if (WIFEXITED(status) && WEXITSTATUS(status) == OUT_OF_MEMORY_STATUS)
            why = "the replay ran past its memory limit";
        else if (WIFSIGNALED(status))
            why = std::string("the checker ended on signal ") + std::to_string(WTERMSIG(status)) + " (" +
                  strsignal(WTERMSIG(status)) + ")";
        else
            why = "the checker ended with status " + std::to_string(WEXITSTATUS(status));
        std::fprintf(stderr, "ochimono-board: %s; it is started again\n", why.c_str());
        return why;
    }

    void stop() {
        if (pid_ < 0) return;
        close(to_);  // the worker ends at the end of its input
        close(from_);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    std::string program_;
    CheckerLimits limits_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::int64_t sent_at_ = 0;
    bool sent_ = false;
    std::unique_ptr<Reader> reader_;
};

struct Job {
    std::string client;
    std::string text;
    double cost = 0;  // the CPU seconds it was taken to cost, until its check says
    std::function<void(CheckAnswer)> done;
};

}  // namespace

struct Checkers::State {
    // Start-time fair queuing by CPU: each address's checks cost it virtual
    // time, the CPU seconds they take (estimated when queued, then as
    // checked); the waiting check whose start is earliest goes next. An
    // address that has used little, such as one that checks a game now and
    // then, starts at the queue's present and goes before every address
    // whose earlier checks have carried it past: it waits for no more than
    // one check of each other address, and in practice for the checks under
    // way.
    struct Address {
        std::deque<Job> jobs;
        double finish = 0;  // where its checks taken so far end, in virtual time
        // Its first waiting check's key in ready (start, turn), when it has jobs.
        double start = 0;
        std::uint64_t turn = 0;
    };
    std::mutex mutex;
    std::condition_variable queued;
    std::unordered_map<std::string, Address> addresses;
    // The addresses with checks waiting, by their first check's start, then in the order they came.
    std::set<std::tuple<double, std::uint64_t, std::string>> ready;
    double now = 0;  // virtual time: the start of the latest check taken
    std::uint64_t turns = 0;
    std::size_t sweep_at = 1024;
    bool stopping = false;
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::thread> feeders;

    // Under the lock: the address's first waiting check placed in ready.
    void enter(const std::string& client, Address& a) {
        a.start = std::max(now, a.finish);
        a.turn = ++turns;
        ready.emplace(a.start, a.turn, client);
    }

    void add(Job job) {
        const std::lock_guard<std::mutex> lock(mutex);
        // Addresses with nothing waiting and nothing owed are forgotten each
        // time the list has doubled, so that the sweeps cost a constant a check.
        if (addresses.size() >= sweep_at) {
            for (auto it = addresses.begin(); it != addresses.end();)
                it = it->second.jobs.empty() && it->second.finish <= now ? addresses.erase(it) : std::next(it);
            sweep_at = std::max<std::size_t>(1024, 2 * addresses.size());
        }
        Address& a = addresses[job.client];
        a.jobs.push_back(std::move(job));
        if (a.jobs.size() == 1) enter(a.jobs.front().client, a);
    }

    // The next job in the queue's turn; wait: until there is one or the
    // queue stops (then false), else false at once when there is none.
    bool take(Job& job, bool wait) {
        std::unique_lock<std::mutex> lock(mutex);
        if (wait) queued.wait(lock, [&] { return stopping || !ready.empty(); });
        if (ready.empty()) return false;
        const auto [start, turn, client] = *ready.begin();
        ready.erase(ready.begin());
        Address& a = addresses.at(client);
        job = std::move(a.jobs.front());
        a.jobs.pop_front();
        now = std::max(now, start);
        a.finish = start + job.cost;
        if (!a.jobs.empty()) enter(client, a);
        return true;
    }

    // The check's own CPU in place of what it was taken to cost.
    void charge(const Job& job, double cpu_seconds) {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = addresses.find(job.client);
        if (it == addresses.end()) return;
        Address& a = it->second;
        a.finish += cpu_seconds - job.cost;
        if (!a.jobs.empty()) {
            ready.erase({a.start, a.turn, job.client});
            a.start = std::max(now, a.finish);
            ready.emplace(a.start, a.turn, job.client);
        }
    }

    // Calls the job's done, and lets go of it: what it holds may keep the server running.
    static void answer(Job& job, CheckAnswer a) {
        const std::function<void(CheckAnswer)> done = std::move(job.done);
        job = Job{};
        done(std::move(a));
    }

    // A worker's feeder: the next check is sent before the last one is
    // answered, so that the worker replays while its answer is stored.
    void feed(Worker& worker) {
        Job job, next;
        if (!take(job, true)) return;
        worker.send(job.text);
        for (;;) {
            CheckAnswer a = worker.receive();
            charge(job, static_cast<double>(a.cpu_ms) / 1000);
            const bool more = take(next, false);
            if (more) worker.send(next.text);
            answer(job, std::move(a));
            if (!more) {
                if (!take(next, true)) return;
                worker.send(next.text);
            }
            job = std::move(next);
            next = Job{};
        }
    }
};

Checkers::Checkers(const std::string& program, int workers, const CheckerLimits& limits) : state_(new State) {
    for (int i = 0; i < workers; ++i) state_->workers.push_back(std::make_unique<Worker>(program, limits));
    for (auto& w : state_->workers) state_->feeders.emplace_back([this, &w] { state_->feed(*w); });
}

Checkers::~Checkers() {
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->queued.notify_all();
    for (std::thread& t : state_->feeders) t.join();
}

void Checkers::check(const std::string& client, std::string text, double cost, std::function<void(CheckAnswer)> done) {
    state_->add(Job{client, std::move(text), cost, std::move(done)});
    state_->queued.notify_one();
}

namespace {

// Checks what comes on standard input until it closes, each within cpu_ms.
int check_all(std::int64_t cpu_ms) {
    Reader reader(0);
    std::string text;
    while (reader.next(text, -1, MAX_RECORDING_BYTES) == Reader::Got::message) {
        // Per check: a CPU timer to the millisecond, and the kernel's own limit
        // a second past it should the timer be missed. Either ends the worker.
        const std::int64_t before = cpu_ms_used();
        const rlimit cpu{static_cast<rlim_t>((before + cpu_ms) / 1000 + 2), RLIM_INFINITY};
        setrlimit(RLIMIT_CPU, &cpu);
        itimerval timer{};
        timer.it_value.tv_sec = cpu_ms / 1000;
        timer.it_value.tv_usec = static_cast<suseconds_t>(cpu_ms % 1000 * 1000);
        setitimer(ITIMER_PROF, &timer, nullptr);
        const Check c = check_recording(text);
        const itimerval off{};
        setitimer(ITIMER_PROF, &off, nullptr);
        if (!send_message(1, answer_message(c, cpu_ms_used() - before))) return 1;
    }
    return 0;
}

}  // namespace

bool checkers_limit_memory() { return !SANITIZED; }

int run_check_worker(int argc, char** argv) {
    std::int64_t cpu_ms = 0, memory = 0;
    if (argc != 4 || !number_of(argv[2], cpu_ms) || !number_of(argv[3], memory)) {
        std::fprintf(stderr, "ochimono-board: a checker is started by the board itself\n");
        return 2;
    }
    if (checkers_limit_memory()) {
        const rlimit m{static_cast<rlim_t>(memory), static_cast<rlim_t>(memory)};
        setrlimit(RLIMIT_AS, &m);
    }
    // Past the address space, the game's state cannot be trusted: the worker
    // ends, and the board starts another.
    try {
        return check_all(cpu_ms);
    } catch (const std::bad_alloc&) {
        std::_Exit(OUT_OF_MEMORY_STATUS);
    }
}

}  // namespace leaderboard
