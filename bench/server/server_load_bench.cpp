// Requests per second and latency percentiles of vellora-server under concurrent load on loopback:
// pulling pages of 500 records, creating records, finding one record by filter, and auth-refresh.
// Each benchmark runs a fixed batch at a fixed concurrency (one keep-alive connection per client
// thread) against a server started for the storage engine named in the benchmark.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Starts vellora-server as a child process, fills it with accounts and records, and drives it over
// HTTP from a pool of threads. A benchmark asks fixtureFor for its engine's fixture, which is
// built once and then shared, and passes drive a callable that makes the requests; drive does the
// timing and fills the counters. Records created by one benchmark therefore stay in the server for
// the later ones on that engine. The SQLite baseline stands apart and writes to a database file of
// its own without a server. The fixtures live until main clears them, which stops the servers.
extern char **environ;

namespace {

// This one number sets the client threads in drive, the writer accounts, the list limit in the
// server settings and the owners in the baseline. The benchmark registrations at the end of the
// file read it during static initialization, so its definition has to stay above them.
const int kClients = std::getenv("BENCH_CLIENTS") ? std::atoi(std::getenv("BENCH_CLIENTS")) : 32;
// Keep this a multiple of 1000, since fixtureFor reads the records back in kSeedRecords / 1000
// pages: 5500 would fetch 5 pages, find 5000 stamps and throw. It must also exceed 500, because
// pullPages draws its cursors from the first kSeedRecords - 500 stamps.
constexpr int kSeedRecords = 5000;

using Json = nlohmann::json;

// Owns one server process together with its temporary data directory. The constructor returns only
// once the server has announced its port, so a constructed object can be connected to at once.
class Server
{
public:
    explicit Server(const std::string &databaseUrl)
    {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/vellora-bench.XXXXXX";
        m_dir = mkdtemp(pattern);
        // Every bench client signs up and asks for its code from 127.0.0.1, and one account drives
        // every read here: the server's cap on the lists one user runs at once would refuse most.
        Json settings{{"signUpLimit", 100000}, {"otpAddressRequestLimit", 100000}, {"listsPerUser", kClients}};
        // BENCH_SERVER_THREADS: the requests the server handles at once (its "threads" setting).
        if (const char *threads = std::getenv("BENCH_SERVER_THREADS"))
            settings["threads"] = std::atoi(threads);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the server is started.
        std::ofstream(m_dir + "/settings.json") << settings.dump();
        int out[2];
        // The pipe carries the server's standard output back here, which is how the constructor
        // learns the port.
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The request log goes to BENCH_SERVER_LOG when set, else nowhere.
        const char *log = std::getenv("BENCH_SERVER_LOG");
        // O_APPEND keeps what earlier servers of the same run wrote to a shared log.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log ? log : "/dev/null",
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // BENCH_SERVER_BINARY: another build of the server to measure, e.g. the one before a change.
        const char *binary = std::getenv("BENCH_SERVER_BINARY");
        // Port 0 lets the system pick a free port, so servers for both engines can run side by
        // side; the real number is read from the banner below.
        std::vector<std::string> args{binary && *binary ? binary : VELLORA_SERVER_BINARY, "--data", m_dir, "--listen",
                                      "127.0.0.1:0"};
        if (!databaseUrl.empty()) {
            args.push_back("--database");
            args.push_back(databaseUrl);
        }
        // These pointers lead into the strings of args, so args must be complete before this
        // point: a later push_back could move the strings and leave the pointers dangling.
        std::vector<char *> argv;
        for (auto &arg : args)
            argv.push_back(arg.data());
        // posix_spawn finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start the server");
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to drop its copy of the write end. Otherwise a server that exits without
        // printing a line would never cause end of file, and the read loop below would block
        // forever.
        close(out[1]);
        std::string banner;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            banner += c;
        close(out[0]);
        std::smatch match;
        // The port is the run of digits after a colon at the very end of the line, so a line
        // ending in ":43817" gives 43817. An empty or different line means the start failed, and
        // its text goes into the exception.
        if (!std::regex_search(banner, match, std::regex(":(\\d+)$")))
            throw std::runtime_error("the server did not start: " + banner);
        m_port = std::stoi(match[1]);
    }

    ~Server()
    {
        // The order matters: ask the process to end, wait until it is gone, and only then delete
        // the directory it was using.
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        std::filesystem::remove_all(m_dir);
    }

    int port() const { return m_port; }
    const std::string &dir() const { return m_dir; }
    // The CPU time the server process has used so far (user and system), in microseconds.
    double cpuMicroseconds() const
    {
        // This relies on Linux's /proc. The command name in parentheses may itself contain spaces
        // or parentheses, so the fields are counted from the last ')' and not from the start of
        // the line.
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 1; i <= 13 && fields >> field; ++i) {
            if (i >= 12)
                ticks += std::stod(field);
        }
        // With 100 ticks per second, 25 ticks become 250,000 microseconds. One tick is then 10 ms,
        // far coarser than a request, so the figure is useful only when spread over a large batch.
        return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

// Finds the code in the messages the server leaves as files in its outbox directory. Files come in
// no particular order, and the first one addressed to the email that holds a code wins; with no
// such file the result is empty.
std::string readCode(const std::string &dir, const std::string &email)
{
    for (const auto &entry : std::filesystem::directory_iterator(dir + "/outbox")) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("To: <" + email + ">") == std::string::npos)
            continue;
        std::smatch match;
        // The search starts at the blank line that ends the headers, so six digits in a header
        // cannot be taken for the code. The word boundaries in the pattern also reject longer
        // numbers: 1234567 does not match.
        const std::string body = text.str().substr(text.str().find("\r\n\r\n"));
        if (std::regex_search(body, match, std::regex("\\b(\\d{6})\\b")))
            return match[1];
    }
    return {};
}

// The number goes into the id, the title and the sort order, so payloads differ from one another
// while their sizes vary by only a few digits.
std::string todoPayload(int i)
{
    return Json{{"id", std::to_string(i)},
                {"title", "Write the weekly report " + std::to_string(i)},
                {"note", "Collect the numbers from the dashboard and send them to the team before Friday."},
                {"estimatedPomodoros", 2},
                {"status", "pending"},
                {"categoryId", "todo_cat_work"},
                {"categoryIds", {"todo_cat_work"}},
                {"priority", "normal"},
                {"isNimboTask", false},
                {"sortOrder", i},
                {"createdAt", "2025-03-07T09:05:01.042Z"},
                {"updatedAt", "2025-03-07T09:05:01.042Z"},
                {"subtasks", {{{"id", "s1"}, {"title", "dashboard"}, {"completed", false}}}}}
        .dump();
}

std::string recordBody(const std::string &recordId, int i)
{
    return "{\"entity_type\":\"todo\",\"record_id\":\"" + recordId
           + "\",\"revision\":1,\"updated_at\":\"2025-03-07 09:05:01.042Z\",\"operation_id\":\"todo:" + recordId
           + ":1\",\"payload\":" + todoPayload(i) + "}";
}

// One server per storage engine, with a signed-in user and seeded records, made on first use.
struct Fixture
{
    std::unique_ptr<Server> server;
    std::string userId;
    std::string token;
    std::vector<std::string> stamps; // server_updated_at of the seeded records, in order
    // Client threads draw from this at the same time, hence the atomic. It is not reset between
    // benchmarks, so a later run on the same fixture does not reuse a record id.
    std::atomic<long> createCounter{0};
    std::vector<std::string> writerTokens; // one account per client thread, for the creates
};

// Keyed by engine name. The map owns the fixtures, so pointers handed out by fixtureFor stay valid
// until main clears it.
std::map<std::string, std::unique_ptr<Fixture>> g_fixtures;

// Signs up an account, confirms the mailed code and gives {user id, token}.
std::pair<std::string, std::string> signIn(const Server &server)
{
    httplib::Client client("127.0.0.1", server.port());
    // The process id and a random number keep addresses apart, both between the accounts of one
    // run and between runs, since a PostgreSQL database is not part of the temporary directory
    // that gets deleted.
    const std::string email =
        "bench." + std::to_string(getpid()) + "." + std::to_string(std::random_device{}()) + "@example.com";
    client.Post("/api/collections/users/records",
                Json{{"email", email}, {"password", "bench-password"}, {"passwordConfirm", "bench-password"}}.dump(),
                "application/json");
    const auto otp =
        client.Post("/api/collections/users/request-otp", Json{{"email", email}}.dump(), "application/json");
    // readCode looks into the outbox once and does not wait, so the message must already be there
    // when request-otp has answered. Reading it from disk also ties the benchmark to a server on
    // the same machine.
    const auto auth = client.Post(
        "/api/collections/users/auth-with-otp",
        Json{{"otpId", Json::parse(otp->body)["otpId"]}, {"password", readCode(server.dir(), email)}}.dump(),
        "application/json");
    if (!auth || auth->status != 200)
        throw std::runtime_error("sign-in failed: " + (auth ? auth->body : std::string("no answer")));
    const Json session = Json::parse(auth->body);
    return {session["record"]["id"], session["token"]};
}

// Returns the engine's fixture, building it on the first call. For PostgreSQL without a configured
// URL it returns null and puts the reason in skip; a setup that fails otherwise throws.
Fixture *fixtureFor(const std::string &engine, std::string &skip)
{
    if (auto found = g_fixtures.find(engine); found != g_fixtures.end())
        return found->second.get();
    std::string url;
    if (engine == "postgres") {
        const char *env = std::getenv("VELLORA_TEST_POSTGRES_URL");
        if (!env || !*env) {
            skip = "VELLORA_TEST_POSTGRES_URL is not set";
            return nullptr;
        }
        url = env;
    }
    // Built in a local pointer and stored in the map only at the end, so an exception on the way
    // stops the server through its destructor and leaves no half-filled entry for the next
    // benchmark to find.
    auto fixture = std::make_unique<Fixture>();
    fixture->server = std::make_unique<Server>(url);
    std::tie(fixture->userId, fixture->token) = signIn(*fixture->server);
    // One account per client number, in the order in which drive numbers its threads.
    for (int c = 0; c < kClients; ++c)
        fixture->writerTokens.push_back(signIn(*fixture->server).second);
    httplib::Client client("127.0.0.1", fixture->server->port());

    // Seed records from several clients at once.
    std::vector<std::thread> seeders;
    // Eight threads share the records by stride: thread 3 posts seed-3, seed-11, seed-19 and so
    // on, 625 records each for 5000. No record is posted twice and no counter is needed.
    for (int t = 0; t < 8; ++t) {
        seeders.emplace_back([&, t] {
            httplib::Client seeder("127.0.0.1", fixture->server->port());
            seeder.set_keep_alive(true);
            seeder.set_tcp_nodelay(true);
            httplib::Headers headers{{"Authorization", fixture->token}};
            for (int i = t; i < kSeedRecords; i += 8) {
                const auto result = seeder.Post("/api/collections/sync_records/records", headers,
                                                recordBody("seed-" + std::to_string(i), i), "application/json");
                // A failed post is only printed here; the count of stamps further down is what
                // stops the setup.
                if (!result || result->status != 200)
                    std::fprintf(stderr, "seed failed: %s\n",
                                 result ? result->body.c_str() : httplib::to_string(result.error()).c_str());
            }
        });
    }
    for (auto &thread : seeders)
        thread.join();
    httplib::Headers headers{{"Authorization", fixture->token}};
    // Reading the records back in server_updated_at order gives pullPages a sorted list of real
    // cursor values. 5000 records make 5 pages.
    for (int page = 1; page <= kSeedRecords / 1000; ++page) {
        const auto list =
            client.Get(("/api/collections/sync_records/records?perPage=1000&skipTotal=1&sort=server_updated_at&page="
                        + std::to_string(page))
                           .c_str(),
                       headers);
        const Json answer = Json::parse(list->body);
        for (const auto &item : answer["items"])
            fixture->stamps.push_back(item["server_updated_at"]);
    }
    if (fixture->stamps.size() < kSeedRecords)
        throw std::runtime_error("seeding failed: " + std::to_string(fixture->stamps.size()) + " records");
    // The plain pointer must be taken before the move, which leaves fixture null.
    auto *raw = fixture.get();
    g_fixtures[engine] = std::move(fixture);
    return raw;
}

// The CPU time this process has used so far (user and system), in microseconds.
double ownCpuMicroseconds()
{
    // RUSAGE_SELF covers the threads of this process, including those already joined, but not the
    // server child, so client and server costs stay separate.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval &t) { return static_cast<double>(t.tv_sec) * 1e6 + t.tv_usec; };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// The benchmarks fill this by position in braces and leave out trailing fields, so the order of
// the fields is part of its use. A method other than "GET" is sent as a POST.
struct Request
{
    std::string method = "GET";
    std::string path = {};
    std::string body = {};
    std::string token = {}; // empty: the fixture's main account
    // Sent as Accept-Encoding when set (else httplib's own offer); the body is decoded either way.
    std::string acceptEncoding = {};
};

// Runs `total` requests made by `make` from kClients threads; reports req/s and latency percentiles.
template<typename Make>
void drive(benchmark::State &state, Fixture &fixture, int total, Make make)
{
    // Sized up front so threads can write without a lock: an index drawn from next belongs to one
    // thread alone, and the vector never grows.
    std::vector<double> latencies(static_cast<std::size_t>(total));
    // Threads take the next number whenever they are free, so a slow client does not hold back its
    // share of the batch. Each thread draws one number past the end before it stops, which does no
    // harm.
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    const double cpuBefore = fixture.server->cpuMicroseconds();
    const double clientCpuBefore = ownCpuMicroseconds();
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        // The client number is captured by value, because the loop variable moves on while the
        // thread runs. The connection is opened by a thread's first request, so that request's
        // latency includes connecting.
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", fixture.server->port());
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(60, 0);
            // A fixed seed per client, 1 for client 0 and 7920 for client 1, repeats the same
            // random sequence in every run, though how many numbers a client uses depends on
            // timing.
            std::mt19937 random(static_cast<unsigned>(c * 7919 + 1));
            for (int i = next++; i < total; i = next++) {
                // The request is built before the latency clock starts, yet its cost still counts
                // in the total time and the client CPU. Since make runs on several threads at
                // once, state it shares must be atomic or read-only.
                const Request request = make(c, random);
                httplib::Headers headers{{"Authorization", request.token.empty() ? fixture.token : request.token}};
                if (!request.acceptEncoding.empty())
                    headers.emplace("Accept-Encoding", request.acceptEncoding);
                const auto begin = std::chrono::steady_clock::now();
                const auto result = request.method == "GET"
                                        ? client.Get(request.path.c_str(), headers)
                                        : client.Post(request.path.c_str(), headers, request.body, "application/json");
                // Failed requests are recorded too, so a run with a nonzero failed counter has
                // percentiles and rates that include them.
                latencies[static_cast<std::size_t>(i)] =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
                if (!result || result->status != 200) {
                    // The increment returns the old value, so exactly one thread sees 0 and
                    // prints, however many fail together.
                    if (failures++ == 0)
                        std::fprintf(stderr, "first failure: %s\n",
                                     result
                                         ? (std::to_string(result->status) + " " + result->body.substr(0, 200)).c_str()
                                         : httplib::to_string(result.error()).c_str());
                }
            }
        });
    }
    for (auto &thread : clients)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // What each request cost the server: steadier than the rates on a machine others share.
    state.counters["server_cpu_us/req"] = (fixture.server->cpuMicroseconds() - cpuBefore) / total;
    // The clients' own share of the machine: with the server's, what a request costs on one box.
    state.counters["client_cpu_us/req"] = (ownCpuMicroseconds() - clientCpuBefore) / total;
    // The registrations use manual time, so this wall-clock span, from before the threads start
    // until the last is joined, is the time reported.
    state.SetIterationTime(seconds);
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        // This needs the sorted order. With 1000 samples, p = 0.50 reads index 500 and p = 0.99
        // index 990; the cap keeps p = 1 within the vector. An empty batch has no valid index, so
        // total must be above zero.
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<std::size_t>(p * static_cast<double>(latencies.size())))];
    };
    state.counters["req/s"] = total / seconds;
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p90_ms"] = percentile(0.90);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["failed"] = failures.load();
}

// Percent-encodes a query value, leaving only the unreserved URL characters as they are: owner =
// "a" becomes owner%20%3D%20%22a%22. Going through unsigned char keeps isalnum within its valid
// range and limits the hex to two digits for bytes above 127.
std::string encode(const std::string &text)
{
    std::string out;
    // Room for the percent sign, two hex digits and the terminating null.
    char buffer[4];
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

// The benchmark argument selects the engine: 0 is SQLite, any other value PostgreSQL.
std::string engineOf(const benchmark::State &state)
{
    return state.range(0) == 0 ? "sqlite" : "postgres";
}

// A macro and not a function, because it has to return from the benchmark that uses it. It
// declares skip and fixture in that scope, so it can be used once per function and must come
// before the first use of fixture.
#define FIXTURE_OR_SKIP(state)                                                                                         \
    std::string skip;                                                                                                  \
    Fixture *fixture = fixtureFor(engineOf(state), skip);                                                              \
    if (!fixture) {                                                                                                    \
        state.SkipWithError(skip.c_str());                                                                             \
        for (auto _ : state) {                                                                                         \
        }                                                                                                              \
        return;                                                                                                        \
    }

// A page of 500 as the sync pull asks for it, by a client offering `acceptEncoding`.
void pullPages(benchmark::State &state, const std::string &acceptEncoding)
{
    FIXTURE_OR_SKIP(state);
    const std::string owner = "owner = \"" + fixture->userId + "\"";
    for (auto _ : state) {
        drive(state, *fixture, 1000, [&](int, std::mt19937 &random) {
            // Leaving out the last 500 stamps guarantees a full page: with 5000 stamps the highest
            // index is 4499, which still has 501 records at or after it. A later cursor would
            // return fewer and make some requests cheaper than others.
            const std::string &cursor = fixture->stamps[random() % (fixture->stamps.size() - 500)];
            const std::string filter = owner + " && server_updated_at >= \"" + cursor + "\"";
            return Request{"GET",
                           "/api/collections/sync_records/records?page=1&perPage=500&skipTotal=1"
                           "&sort=server_updated_at&filter="
                               + encode(filter),
                           {},
                           {},
                           acceptEncoding};
        });
    }
    state.SetLabel(engineOf(state) + (acceptEncoding.empty() ? "" : " offering: " + acceptEncoding));
}

void BM_PullPageOf500(benchmark::State &state)
{
    // Asks for an uncompressed answer, so this run measures the query and the transfer without the
    // cost of compression.
    pullPages(state, "identity");
}

// What the Qt network client offers unless told otherwise: the server must not answer it with
// its most expensive compression.
void BM_PullPageOf500OfferingBrotli(benchmark::State &state)
{
    pullPages(state, "gzip, deflate, br");
}

void BM_CreateRecord(benchmark::State &state)
{
    FIXTURE_OR_SKIP(state);
    for (auto _ : state) {
        // Each client writes as its own user, as many users of one server do.
        drive(state, *fixture, 20000, [&](int client, std::mt19937 &) {
            // Drawn from the counter and not from the random generator, because record ids must be
            // new for every create to be an insert.
            const long n = fixture->createCounter++;
            return Request{"POST", "/api/collections/sync_records/records",
                           recordBody("new-" + std::to_string(n), static_cast<int>(n)),
                           fixture->writerTokens[static_cast<std::size_t>(client)]};
        });
    }
    state.SetLabel(engineOf(state));
}

// The same creates, 100 to a request through the batch route (one transaction each).
void BM_CreateRecordsInBatches(benchmark::State &state)
{
    FIXTURE_OR_SKIP(state);
    // 200 batches of 100 make 20,000 records, the same number BM_CreateRecord writes, so the two
    // can be compared.
    constexpr int kPerBatch = 100;
    constexpr int kBatches = 200;
    for (auto _ : state) {
        drive(state, *fixture, kBatches, [&](int client, std::mt19937 &) {
            std::string body = "{\"requests\":[";
            for (int i = 0; i < kPerBatch; ++i) {
                const long n = fixture->createCounter++;
                if (i > 0)
                    body += ',';
                body += "{\"method\":\"POST\",\"url\":\"/api/collections/sync_records/records\",\"body\":"
                        + recordBody("batch-" + std::to_string(n), static_cast<int>(n)) + "}";
            }
            body += "]}";
            return Request{"POST", "/api/batch", body, fixture->writerTokens[static_cast<std::size_t>(client)]};
        });
        // drive counts a batch as one request, so its figures are converted to records: 50 req/s
        // would be 5000 records/s. This has to follow drive, which sets the counters read here.
        state.counters["records/s"] = state.counters["req/s"] * kPerBatch;
        state.counters["server_cpu_us/record"] = state.counters["server_cpu_us/req"] / kPerBatch;
    }
    state.SetLabel(engineOf(state));
}

// A record id as the server makes one: 8 base-36 digits of the time in milliseconds, 7 random.
std::string orderedRecordId(std::mt19937 &random)
{
    // The digits come before the letters, as in ASCII, so ids from a later millisecond also sort
    // later as text. That makes new ids land near the end of the unique index on id.
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    auto ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::string id(15, '0');
    // Filled from the last digit back to the first: 37 ms would give "00000011". Eight digits hold
    // about 2.8 trillion milliseconds, enough until 2059.
    for (int i = 7; i >= 0; --i, ms /= 36)
        id[static_cast<std::size_t>(i)] = kDigits[ms % 36];
    // The random tail keeps ids made within the same millisecond apart, as the UNIQUE column
    // requires; among themselves those ids are in no order.
    for (std::size_t i = 8; i < id.size(); ++i)
        id[i] = kDigits[random() % 36];
    return id;
}

// What SQLite itself reaches writing the same records, 128 rows to a transaction, in a file of the
// same schema, journal, sync mode, cache and checkpointing as the server's (the log copied back by
// a thread of its own), on the same disk, for as many owners as the benchmark has writing
// clients: the ceiling for the above.
void BM_SqliteInsertBaseline(benchmark::State &state)
{
    char pattern[] = "/tmp/vellora-bench-sqlite.XXXXXX";
    const std::string dir = mkdtemp(pattern);
    sqlite3 *db = nullptr;
    sqlite3_open((dir + "/baseline.db").c_str(), &db);
    // Results are dropped here, so a failed table creation only shows up when the insert is
    // prepared below and stays null.
    const auto run = [&](const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    run("PRAGMA journal_mode=WAL");
    run("PRAGMA synchronous=NORMAL");
    // Turns off checkpoints at commit, which leaves copying the log back to the checkpointer
    // thread and keeps that work off the inserting thread.
    run("PRAGMA wal_autocheckpoint=0");
    // A negative size is in KiB, so this is a 16 MiB cache.
    run("PRAGMA cache_size=-16384");
    run("CREATE TABLE sync_records (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, owner TEXT NOT "
        "NULL, entity_type TEXT NOT NULL, record_id TEXT NOT NULL, revision BIGINT NOT NULL DEFAULT 0, updated_at "
        "TEXT NOT NULL DEFAULT '', deleted_at TEXT NOT NULL DEFAULT '', payload TEXT NOT NULL DEFAULT 'null', "
        "operation_id TEXT NOT NULL DEFAULT '', server_updated_at TEXT NOT NULL, created TEXT NOT NULL, updated "
        "TEXT NOT NULL, size_bytes BIGINT NOT NULL DEFAULT 0)");
    // Both indexes are kept up to date by every insert, so their cost is part of the ceiling
    // measured here.
    run("CREATE UNIQUE INDEX sync_records_key ON sync_records (owner, entity_type, record_id)");
    run("CREATE INDEX sync_records_pull ON sync_records (owner, server_updated_at)");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO sync_records (id, owner, entity_type, record_id, revision, updated_at, "
                       "payload, operation_id, server_updated_at, created, updated, size_bytes) VALUES "
                       "(?, ?, 'todo', ?, 1, '2025-03-07 09:05:01.042Z', ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    if (!insert)
        throw std::runtime_error(std::string("baseline: ") + sqlite3_errmsg(db));
    std::atomic<bool> stop{false};
    // Works through its own connection. A passive checkpoint copies what it can without waiting
    // for readers or the writer, so it does not block the inserts.
    std::thread checkpointer([&] {
        sqlite3 *other = nullptr;
        sqlite3_open((dir + "/baseline.db").c_str(), &other);
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            sqlite3_exec(other, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
        }
        sqlite3_close(other);
    });
    constexpr int kRows = 20000;
    const int kPerTransaction = static_cast<int>(state.range(0));
    std::vector<std::string> payloads;
    std::vector<std::string> owners;
    // Payloads are made before the clock starts, so building the JSON is not charged to SQLite.
    for (int i = 0; i < kRows; ++i)
        payloads.push_back(todoPayload(i));
    for (int c = 0; c < kClients; ++c) {
        char owner[16];
        // Five letters, ten digits and the null fill the 16 bytes exactly. The 15 characters match
        // the length of the ids made by orderedRecordId.
        std::snprintf(owner, sizeof owner, "owner%010d", c);
        owners.emplace_back(owner);
    }
    std::mt19937 random(7);
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < kRows; ++i) {
            // Takes the write lock at the start of the transaction and not at its first insert.
            if (i % kPerTransaction == 0)
                run("BEGIN IMMEDIATE");
            const std::string id = orderedRecordId(random);
            const std::string recordId = "base-" + std::to_string(i);
            const std::string operation = "todo:" + recordId + ":1";
            const std::string stamp = "2025-03-07 09:05:01.042Z";
            // Neighbouring rows go to different owners, so one transaction touches index entries
            // of many owners, as mixed client traffic would.
            const std::string &owner = owners[static_cast<std::size_t>(i % kClients)];
            // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the bindings do not
            // depend on how long these local strings live.
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, owner.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, recordId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, payloads[static_cast<std::size_t>(i)].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, operation.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 6, stamp.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 7, stamp.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 8, stamp.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 9, static_cast<sqlite3_int64>(payloads[static_cast<std::size_t>(i)].size()));
            if (sqlite3_step(insert) != SQLITE_DONE)
                throw std::runtime_error(std::string("baseline insert: ") + sqlite3_errmsg(db));
            // The statement must be reset before it can be bound and run again. Old bindings
            // survive a reset, but all nine are set anew for the next row.
            sqlite3_reset(insert);
            // The second condition commits a last short transaction: 20,000 rows at 128 each make
            // 156 full ones and one of 32 rows.
            if (i % kPerTransaction == kPerTransaction - 1 || i == kRows - 1)
                run("COMMIT");
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        state.counters["records/s"] = kRows / seconds;
    }
    // The thread is joined before the directory goes, as it holds the database open; it may sleep
    // up to 200 ms first, outside the measured time. The statement is finalized before the close,
    // because sqlite3_close refuses while one is still open.
    stop = true;
    checkpointer.join();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
    state.SetLabel("sqlite, " + std::to_string(kPerTransaction) + " rows per transaction");
}

void BM_FindOneByFilter(benchmark::State &state)
{
    FIXTURE_OR_SKIP(state);
    for (auto _ : state) {
        drive(state, *fixture, 20000, [&](int, std::mt19937 &random) {
            // fixtureFor accepts no fixture with fewer than 5000 seeded records, so the id drawn
            // here, from seed-0 to seed-4999, names an existing record.
            const std::string filter = "owner = \"" + fixture->userId
                                       + "\" && entity_type = \"todo\" && record_id = \"seed-"
                                       + std::to_string(random() % kSeedRecords) + "\"";
            return Request{
                "GET", "/api/collections/sync_records/records?page=1&perPage=1&filter=" + encode(filter), {}};
        });
    }
    state.SetLabel(engineOf(state));
}

void BM_AuthRefresh(benchmark::State &state)
{
    FIXTURE_OR_SKIP(state);
    for (auto _ : state)
        drive(state, *fixture, 20000, [](int, std::mt19937 &) {
            // No token is given, so all clients refresh the main account at once, and they keep
            // sending the original token and not the one from the answer.
            return Request{"POST", "/api/collections/users/auth-refresh", {}};
        });
    state.SetLabel(engineOf(state));
}

// The cheapest route under the same clients: what HTTP on loopback alone allows this machine, the
// ceiling no storage can lift for the single-request benchmarks above.
void BM_HealthCheck(benchmark::State &state)
{
    FIXTURE_OR_SKIP(state);
    for (auto _ : state)
        drive(state, *fixture, 20000, [](int, std::mt19937 &) { return Request{"GET", "/api/health", {}}; });
    state.SetLabel(engineOf(state));
}

} // namespace

// The arguments 0 and 1 select the engine. One iteration is enough, since drive already runs a
// whole batch, and manual time makes the library report the span drive measured.
BENCHMARK(BM_PullPageOf500)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullPageOf500OfferingBrotli)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateRecord)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateRecordsInBatches)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// 128 rows: the goal's reference. As many rows as clients: the most one commit of single requests
// can hold when every client waits on it.
BENCHMARK(BM_SqliteInsertBaseline)
    ->Arg(128)
    ->Arg(kClients)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindOneByFilter)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuthRefresh)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Registered for SQLite alone, so it needs no PostgreSQL URL.
BENCHMARK(BM_HealthCheck)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Writing to a connection the other side has closed then returns an error instead of killing
    // the whole run. The spawned servers inherit the ignored signal.
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Destroys the fixtures while main is still running, which stops the servers and removes their
    // directories before static objects are torn down.
    g_fixtures.clear();
    benchmark::Shutdown();
    return 0;
}
