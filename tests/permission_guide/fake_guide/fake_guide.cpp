// A stand-in for the guide program in the launcher's tests. It plays the file "script" that
// lies beside it, one step a line, and records what it reads in "input.log" there:
//   say <text>    <text> and a line feed on standard output
//   raw <text>    <text> without a line feed
//   read          one line of standard input into input.log (the end of input ends the play)
//   drain         every line until the end of input into input.log
//   close-out     closes standard output
//   close-in      closes standard input
//   hang          waits forever, whatever happens to its input
//   exit <n>      ends with status n
// Its process id goes to "pid" first.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void put(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

bool read_line(std::string& line) {
    line.clear();
    for (char c; ::read(STDIN_FILENO, &c, 1) == 1;) {
        line += c;
        if (c == '\n') return true;
    }
    return !line.empty();
}

}  // namespace

int main(int, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const fs::path dir = fs::path(argv[0]).parent_path();
    std::ofstream(dir / "pid") << ::getpid();
    std::ifstream script(dir / "script");
    std::ofstream input(dir / "input.log", std::ios::app | std::ios::binary);
    for (std::string step; std::getline(script, step);) {
        const std::string verb = step.substr(0, step.find(' '));
        const std::string rest = step.size() > verb.size() ? step.substr(verb.size() + 1) : "";
        std::string line;
        if (verb == "say") {
            put(rest + "\n");
        } else if (verb == "raw") {
            put(rest);
        } else if (verb == "read") {
            if (!read_line(line)) return 0;
            input << line << std::flush;
        } else if (verb == "drain") {
            while (read_line(line))
                input << line << std::flush;
        } else if (verb == "close-out") {
            ::close(STDOUT_FILENO);
        } else if (verb == "close-in") {
            ::close(STDIN_FILENO);
        } else if (verb == "hang") {
            for (;;)
                ::pause();
        } else if (verb == "exit") {
            return std::atoi(rest.c_str());
        }
    }
    return 0;
}
