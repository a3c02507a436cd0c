// tpwr-permission-guide: shows a floating guide beside System Settings while the user grants
// the main program's privacy permissions, and reports each grant on standard output.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/guide_run_loop.h"
#include "platform/sim/guide_machine.h"
#include "platform/standard_streams.h"
#include "program.h"
#include "text.h"
#include "view.h"

#if defined(__SANITIZE_THREAD__)
// Pango initialises fontconfig and matches fonts on threads of its own while the main thread
// already lays text out; fontconfig guards its state with atomics that ThreadSanitizer cannot
// see in the uninstrumented library, and Pango hands a lock from its match thread to the one
// that releases the font map. Neither is checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libfontconfig.so.1\n"
           "mutex:libpangoft2-1.0.so.0\n";
}
#endif

int main(int argc, char** argv) {
    if (!tessel_platform::open_closed_standard_streams()) return 1;
    // A main program that has gone away must not kill the guide in the middle of a line.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    auto machine = tessel_platform::sim::GuideMachine::from_environment();
    tessel_platform::RealRunLoop loop;
    tessel_guide::FdEventSink events(STDOUT_FILENO);
    tessel_guide::LineReader input(STDIN_FILENO);
    tessel_guide::PangoTextEngine text;
    tessel_guide::Kit kit(text);

    // The command reader may still be blocked in a read when the guide ends, so the process
    // ends without unwinding or running static destructors.
    auto endProcess = [](int status) {
        std::fflush(stdout);
        ::_exit(status);
    };
    tessel_guide::GuideProgram program({argv, argv + argc}, input, events, machine->platform(),
                                       loop, kit, endProcess);
    // The simulated machine's screen and mouse: the shown windows drawn into its folder.
    machine->attach_screen(loop, std::chrono::milliseconds(200));
    endProcess(program.run());
}
