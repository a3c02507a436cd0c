/*
 * Starts a program with its standard input and output on pipes and its standard error in a file,
 * then drives it by input lines, HTTP requests and files in its folders. A reader thread splits
 * the output into lines and queues them under a mutex; waiting calls take lines off that queue, so
 * a line passed over by one call is gone for the next. Port and token come from the URL line, so
 * the start must be awaited before a request is made. An event stream runs a second thread that
 * reads one long HTTP response and queues its events the same way.
 */
#include "tessel_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

extern char** environ;

namespace tessel_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The payload is the frame's last member: {"event":...,"handler":...,"payload":<value>}.
std::string payload_text(const std::string& frame) {
    // Cuts the value out as raw text instead of parsing and dumping it, which could change spacing
    // or number forms. From {"event":"x","payload":[1, 2]} the result is [1, 2]: the search ends
    // after the colon and the frame's closing brace is left off.
    constexpr std::string_view kMember = ",\"payload\":";
    auto at = frame.find(kMember);
    if (at == std::string::npos || !frame.ends_with('}')) return {};
    at += kMember.size();
    return frame.substr(at, frame.size() - 1 - at);
}

// A last line without a newline still counts, and empty text gives no lines: "a\n\nb" becomes "a",
// "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TesselProcess::TesselProcess(std::vector<std::string> args, std::optional<nlohmann::json> machine,
                             std::function<void(const std::filesystem::path&)> prepare_home,
                             Launch launch) {
    root_ = root_dir_.path();
    // A HOME given by the caller lies outside the temporary folder's care, so it outlives this
    // object; the default one is inside that folder.
    home_ = launch.home.value_or(root_ / "home");
    std::string exe = launch.exe.empty() ? std::string(TESSEL_EXE) : launch.exe;
    sim_dir_ = root_ / "sim";
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(sim_dir_);
    std::filesystem::create_directories(home_ / "Library" / "Logs");
    if (prepare_home) prepare_home(home_);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the program is spawned.
    if (machine) std::ofstream(sim_dir_ / "machine.json") << machine->dump();

    int in_pipe[2];
    int out_pipe[2];
    // Close-on-exec keeps these ends out of other children spawned by the test. One that inherited
    // the write end of the output would hold off the end of file the reader thread waits for.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) std::abort();
    if (launch.non_blocking_input && ::fcntl(in_pipe[0], F_SETFL, O_NONBLOCK) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made by dup2 do not carry close-on-exec, so the program keeps descriptors 0
    // and 1 while the original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::string err_path = (root_ / "stderr.log").string();
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        // The two variables set below are dropped first so that the environment holds no second
        // entry for either; without the display variables the program is told of no display
        // server.
        if (entry.starts_with("HOME=") || entry.starts_with("TESSEL_SIM_DIR=") ||
            entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY="))
            continue;
        env_strings.emplace_back(entry);
    }
    env_strings.push_back("HOME=" + home_.string());
    env_strings.push_back("TESSEL_SIM_DIR=" + sim_dir_.string());
    // Pointers are taken only once the strings are all in place: a vector that grows moves its
    // strings, and pointers into them would dangle.
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{exe};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    spawned_at_ = std::chrono::steady_clock::now();
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (launch.own_process_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    if (posix_spawn(&pid_, exe.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    // With this end kept open, a write to the input does not raise SIGPIPE after the program has
    // ended, and what it left unread can still be fetched.
    stdin_read_fd_ = in_pipe[0];
    stdin_fd_ = in_pipe[1];
    stdout_fd_ = out_pipe[0];
    // Started last, since the thread uses the descriptor set just above. The write end of the
    // output was closed in this process, so the read ends once the program and whatever inherited
    // its output are gone.
    reader_ = std::thread([this] { read_stdout(); });
}

TesselProcess::~TesselProcess() {
    // A pid of -1 from a failed spawn must not reach kill, where it addresses every process the
    // caller may signal. A process already reaped is skipped too, as its pid may belong to another
    // one by now.
    if (pid_ > 0 && !exit_status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    {
        std::lock_guard lock(mutex_);
        // A reader held by stop_reading_output would never see the end of the output, and the join
        // below would hang.
        reading_stopped_ = false;
    }
    lines_cv_.notify_all();
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    if (stdin_read_fd_ >= 0) ::close(stdin_read_fd_);
    // The join comes before the output descriptor is closed, so the thread cannot read from a
    // number that has been closed or reused.
    reader_.join();
    ::close(stdout_fd_);
}

void TesselProcess::read_stdout() {
    std::string pending;
    char buffer[4096];
    ssize_t n;
    // The gate is passed before each read, so a read already under way when reading is stopped
    // still delivers what it gets.
    auto may_read = [this] {
        std::unique_lock lock(mutex_);
        lines_cv_.wait(lock, [this] { return !reading_stopped_; });
        return true;
    };
    while (may_read() && (n = ::read(stdout_fd_, buffer, sizeof buffer)) > 0) {
        pending.append(buffer, std::size_t(n));
        std::size_t end;
        // One read may bring several lines or part of one; the rest stays in `pending` until its
        // newline comes. Text after the last newline is not queued.
        while ((end = pending.find('\n')) != std::string::npos) {
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, end));
            }
            lines_cv_.notify_all();
            pending.erase(0, end + 1);
        }
    }
    std::lock_guard lock(mutex_);
    stdout_closed_ = true;
    lines_cv_.notify_all();
}

std::optional<std::string> TesselProcess::wait_line(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds limit) {
    // One deadline covers the whole call: lines that do not match do not extend it.
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Lines that do not match are dropped, not put back, so waits must follow the order in
        // which the program prints.
        while (!lines_.empty()) {
            std::string line = std::move(lines_.front());
            lines_.pop_front();
            if (match(line)) return line;
        }
        // Checked only when the queue is empty, so lines printed just before the program ended are
        // still found.
        if (stdout_closed_) return std::nullopt;
        // A line may arrive just as the time runs out; the queue is then searched once more before
        // giving up.
        if (lines_cv_.wait_until(lock, deadline) == std::cv_status::timeout && lines_.empty())
            return std::nullopt;
    }
}

bool TesselProcess::wait_started(std::chrono::milliseconds limit) {
    auto line =
        wait_line([](const std::string& l) { return l.starts_with("http://127.0.0.1:"); }, limit);
    if (!line) return false;
    auto colon = line->find(':', 7);
    auto slash = line->find('/', colon);
    port_ = static_cast<std::uint16_t>(std::stoi(line->substr(colon + 1, slash - colon - 1)));
    token_ = line->substr(line->find("token=") + 6);
    return true;
}

namespace {

// The echo that closes an answer: the program prints "echo X" as ">  X".
constexpr std::string_view kMarkerEcho = ">  --done ";

bool is_answer(const std::string& line) {
    return line.starts_with("> ") || line.starts_with("? ");
}

// A line as a failure message shows it: huge lines are cut.
std::string shown(const std::string& line) {
    constexpr std::size_t kShown = 200;
    if (line.size() <= kShown) return line;
    return line.substr(0, kShown) + "... (" + std::to_string(line.size()) + " bytes)";
}

}  // namespace

std::vector<std::string> TesselProcess::ask(const std::string& line,
                                            std::chrono::milliseconds patience) {
    // Lines are applied in order, so the echo of a marker closes the answer of `line`.
    const std::string marker = std::string(kMarkerEcho) + std::to_string(++asked_);
    send_line(line);
    // Dropping the first three characters turns ">  --done 7" into "--done 7", which the program
    // echoes back as the full marker. The growing number makes each ask's marker unique within
    // this process.
    send_line("echo " + marker.substr(3));
    std::vector<std::string> answers;
    // What comes before the marker of an earlier ask that ran out of patience is that ask's
    // late answer, not this one's.
    bool late = !overdue_marker_.empty();
    for (;;) {
        auto next = wait_line(is_answer, patience);
        if (!next) {
            ADD_FAILURE() << "no end to the answer of `" << shown(line) << "`: waited "
                          << patience.count() << " ms for `" << marker << "`"
                          << (stdout_closed() ? " and the program's output ended" : "")
                          << "; answers so far: " << answers.size();
            // Remembered for the next ask. If ask 1 gives up, ask 2 drops lines until "--done 1"
            // and collects only from there to "--done 2". If ask 2 gives up as well, its marker
            // takes the place of the first, since it comes later in the output.
            overdue_marker_ = marker;
            return answers;
        }
        if (*next == marker) {
            overdue_marker_.clear();
            return answers;
        }
        if (late && *next == overdue_marker_) {
            late = false;
            continue;
        }
        // Any other marker belongs to an older ask and is no part of this answer.
        if (late || next->starts_with(kMarkerEcho)) continue;
        answers.push_back(std::move(*next));
    }
}

void TesselProcess::stop_reading_output() {
    std::lock_guard lock(mutex_);
    // No notification is needed: the reader looks at the flag before its next read, and only the
    // destructor clears it.
    reading_stopped_ = true;
}

bool TesselProcess::output_full() const {
    // A pipe holds pages: the one being read and the one being written may each be part empty
    // when it takes no more.
    constexpr int kPage = 4096;
    int held = 0;
    const int size = ::fcntl(stdout_fd_, F_GETPIPE_SZ);
    // For a pipe of 65536 bytes this holds once more than 57344 are waiting. A failed query counts
    // as not full.
    return ::ioctl(stdout_fd_, FIONREAD, &held) == 0 && size > 0 && size - held < 2 * kPage;
}

bool TesselProcess::stdout_closed() const {
    std::lock_guard lock(mutex_);
    return stdout_closed_;
}

std::string TesselProcess::unread_input() {
    std::string unread;
    char buffer[4096];
    // The write end is still open here, so a blocking read of the empty pipe would wait forever.
    // The flags belong to the open pipe end that the program shares, which is why they are put
    // back afterwards.
    const int flags = ::fcntl(stdin_read_fd_, F_GETFL);
    ::fcntl(stdin_read_fd_, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = ::read(stdin_read_fd_, buffer, sizeof buffer)) > 0;)
        unread.append(buffer, static_cast<std::size_t>(n));
    ::fcntl(stdin_read_fd_, F_SETFL, flags);
    return unread;
}

void TesselProcess::send_line(const std::string& line) {
    std::string text = line + "\n";
    ssize_t ignored = ::write(stdin_fd_, text.data(), text.size());
    (void)ignored;
}

namespace {

// A failed connection or a broken reply becomes status -1 with the error text as body, so a test
// sees it as an ordinary wrong status instead of an exception.
HttpAnswer exchange(std::uint16_t port, const Request& request) {
    HttpAnswer answer;
    try {
        Reply reply = send(port, request);
        answer.status = reply.status;
        answer.body = std::move(reply.body);
        answer.content_type = reply.header("content-type");
    } catch (const std::exception& e) {
        answer.status = -1;
        answer.body = e.what();
    }
    return answer;
}

}  // namespace

HttpAnswer TesselProcess::command(const std::string& name, const std::string& json_body) {
    return post("/ipc/" + name, json_body);
}

// Port and token are filled in by wait_started; before that the port is 0 and the token empty.
// Leaving the token out lets a test see how the page host treats a request without it.
HttpAnswer TesselProcess::post(const std::string& target, const std::string& body,
                               const std::string& window, bool with_token) {
    Request request{
        "POST", target, {{"Content-Type", "application/json"}, {"X-Tessel-Window", window}}, body};
    if (with_token) request.headers["X-Tessel-Token"] = token_;
    return exchange(port_, request);
}

HttpAnswer TesselProcess::get(const std::string& target, bool with_token) {
    Request request{"GET", target, {}, ""};
    if (with_token) request.headers["X-Tessel-Token"] = token_;
    return exchange(port_, request);
}

std::optional<int> TesselProcess::wait_exit(std::chrono::milliseconds limit) {
    // A child can be reaped only once, so the status is kept and later calls return it.
    if (exit_status_) return exit_status_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // An end by signal is reported as a shell does: SIGKILL, number 9, gives 137.
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_status_;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

long TesselProcess::rss_kb() const {
    std::istringstream status(read_file("/proc/" + std::to_string(pid_) + "/status"));
    // From "VmRSS:   1234 kB" the number parser skips the blanks and stops at the unit, giving
    // 1234. The result is -1 when there is no such line, as for a process that has ended but is
    // not yet reaped.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

std::vector<std::string> TesselProcess::inheritable_descriptors() const {
    std::vector<std::string> open;
    auto dir = std::filesystem::path("/proc") / std::to_string(pid_);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "fd", ec)) {
        int fd = std::stoi(entry.path().filename().string());
        if (fd <= 2) continue;
        std::istringstream info(read_file(dir / "fdinfo" / std::to_string(fd)));
        for (std::string line; std::getline(info, line);) {
            if (!line.starts_with("flags:")) continue;
            // The kernel prints these flags in octal and includes close-on-exec among them. On
            // x86, 02100002 has that bit (02000000) and is left out, while 0100002 is listed with
            // its target.
            auto flags = std::stoul(line.substr(6), nullptr, 8);
            if (!(flags & O_CLOEXEC))
                open.push_back(std::to_string(fd) + " " +
                               std::filesystem::read_symlink(entry.path(), ec).string());
        }
    }
    return open;
}

std::filesystem::path TesselProcess::app_dir() const {
    return home_ / "Library" / "Application Support" / "com.brindle.tessel";
}

std::filesystem::path TesselProcess::config_file() const {
    return app_dir() / "config.json";
}

std::vector<std::string> TesselProcess::effects() const {
    return lines_of(read_file(sim_dir_ / "effects.log"));
}

std::vector<std::string> TesselProcess::log_lines() const {
    return lines_of(read_file(home_ / "Library" / "Logs" / "Keyloft.log"));
}

namespace {
bool any_contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}
}  // namespace

bool TesselProcess::shows_effect(const std::string& part, std::chrono::milliseconds limit) const {
    // The file is read afresh at each try, because the program may still be adding to it.
    return eventually([&] { return any_contains(effects(), part); }, limit);
}

bool TesselProcess::shows_log(const std::string& part, std::chrono::milliseconds limit) const {
    return eventually([&] { return any_contains(log_lines(), part); }, limit);
}

std::string TesselProcess::stderr_text() const {
    return read_file(root_ / "stderr.log");
}

void TesselProcess::grant(const std::string& kind) const {
    auto folder = sim_dir_ / "permissions";
    std::ofstream(folder / (kind + ".new")) << "";
    // The permissions folder must already exist: it is not made here, and the rename throws
    // without it.
    std::filesystem::rename(folder / (kind + ".new"), folder / kind);
}

bool TesselProcess::journal_shows(const std::string& fragment, int count,
                                  std::chrono::milliseconds limit) const {
    return eventually(
        [&] {
            int found = 0;
            for (const auto& line : lines_of(read_file(sim_dir_ / "journal.jsonl")))
                found += line.find(fragment) != std::string::npos;
            // More entries than asked for also satisfy the wait, so this cannot show that
            // something happened exactly `count` times.
            return found >= count;
        },
        limit);
}

std::optional<char> process_state(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may hold some itself, so the last one is sought:
    // in "42 (a) b) S 1" the state is the S two places after it.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return std::nullopt;
    return stat[name_end + 2];
}

EventStream::EventStream(TesselProcess& process, const std::string& label,
                         const std::vector<std::string>& events)
    : process_(process), label_(label) {
    reader_ = std::thread([this] { run(); });
    {
        std::unique_lock lock(mutex_);
        // Listeners are registered under the stream's id, so the first frame that carries it has
        // to arrive before any request goes out.
        cv_.wait_for(lock, 5s, [this] { return stream_id_ >= 0; });
    }
    // Without an id nothing is registered, and connected() tells the test so.
    if (stream_id_ < 0) return;
    int handler = 1;
    for (const auto& event : events) {
        nlohmann::json body{
            {"event", event}, {"target", nullptr}, {"handler", handler++}, {"stream", stream_id_}};
        process_.post("/shell/event:listen", body.dump(), label_);
    }
}

EventStream::~EventStream() {
    int fd;
    {
        std::lock_guard lock(mutex_);
        fd = fd_;
    }
    // The shutdown wakes the thread from a blocking read so that it can be joined. The descriptor
    // is not closed here because the socket in run() owns it.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    reader_.join();
}

void EventStream::run() {
    try {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect({asio::ip::address_v4::loopback(), process_.port()});
        {
            std::lock_guard lock(mutex_);
            // Published before the request is sent, so the destructor can also interrupt a wait
            // for the response header.
            fd_ = socket.native_handle();
        }
        http::request<http::empty_body> req{
            http::verb::get, "/events?label=" + label_ + "&token=" + process_.token(), 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(process_.port()));
        http::write(socket, req);

        std::string text;
        http::response_parser<http::empty_body> parser;
        // The stream has no natural length; the parser's default limit would end it with an error
        // once enough events had passed.
        parser.body_limit(boost::none);
        auto on_frame = [this](const std::string& data) {
            // Parsing without exceptions yields a value that is no object for broken text, and
            // such a frame is skipped.
            auto frame = nlohmann::json::parse(data, nullptr, false);
            if (!frame.is_object()) return;
            std::lock_guard lock(mutex_);
            // The frame naming the stream is kept back from the event queue; it only releases the
            // waiting constructor.
            if (frame.contains("stream")) {
                stream_id_ = frame["stream"].get<int>();
            } else {
                events_.push_back({frame.value("event", ""),
                                   frame.value("payload", nlohmann::json()), payload_text(data)});
            }
            cv_.notify_all();
        };
        auto on_chunk = [&](std::uint64_t, beast::string_view body, beast::error_code&) {
            // Chunk borders need not match event borders, so text is gathered until a blank line
            // closes an event. An unfinished event waits for the next chunk.
            text.append(body.data(), body.size());
            std::size_t end;
            while ((end = text.find("\n\n")) != std::string::npos) {
                std::string block = text.substr(0, end);
                text.erase(0, end + 2);
                std::string data;
                for (const auto& line : lines_of(block))
                    if (line.starts_with("data:")) data += line.substr(line[5] == ' ' ? 6 : 5);
                if (!data.empty()) on_frame(data);
            }
            // Tells the parser that the whole piece was taken.
            return body.size();
        };
        parser.on_chunk_body(on_chunk);
        beast::flat_buffer buffer;
        http::read_header(socket, buffer, parser);
        beast::error_code ec;
        while (!ec && !parser.is_done())
            http::read_some(socket, buffer, parser, ec);
    } catch (const std::exception&) {
    }
    std::lock_guard lock(mutex_);
    fd_ = -1;
    cv_.notify_all();
}

std::optional<EventStream::Event> EventStream::next(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Only an event ends the wait early: after the stream has closed, an empty queue still costs
    // the full limit.
    if (!cv_.wait_for(lock, limit, [this] { return !events_.empty(); })) return std::nullopt;
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
}

std::string next_news(EventStream& events) {
    auto event = events.next(30s);
    // The payload must be a JSON string; another type makes get throw.
    return event ? event->payload.get<std::string>() : "(none)";
}

}  // namespace tessel_test
