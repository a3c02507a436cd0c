#include "lib/run.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>

#include <fmt/format.h>

#include "context/page_set.h"
#include "lib/command_args.h"
#include "lib/descriptors.h"
#include "lib/end_signals.h"
#include "platform/stream_writer.h"

namespace tessel_lib {

namespace webshell = tessel_platform::webshell;

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
    tessel_platform::standard_error().write(message + "\n");
    tessel_platform::finish_standard_streams(std::chrono::seconds(1));
    std::_Exit(101);
}

// The context is built on a thread of its own with a large stack, as the page set's tables
// may be deep; the caller waits for it.
tessel_context::AppContext build_context_on_large_stack() {
    struct Job {
        std::optional<tessel_platform::Result<tessel_context::AppContext>> result;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    int started = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            auto* job = static_cast<Job*>(arg);
            job->result.emplace(
                tessel_context::build_app_context(tessel_context::built_in_page_set()));
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (started != 0) fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (!*job.result)
        fatal("the built-in application context failed during creation: " + job.result->error());
    return std::move(*job.result).value();
}

// Hands the page host's calls to the dispatcher and its answers back.
class HostResponder final : public Responder {
  public:
    explicit HostResponder(webshell::CommandResponder responder)
        : responder_(std::move(responder)) {}
    void resolve(std::string json_text) override { responder_.resolve_text(std::move(json_text)); }
    void reject(std::string text) override { responder_.reject(std::move(text)); }

  private:
    webshell::CommandResponder responder_;
};

webshell::CommandHandler command_handler(Dispatcher& dispatcher) {
    return [&dispatcher](webshell::CommandCall call, webshell::CommandResponder responder) {
        CommandPayload payload = call.bytes_payload ? CommandPayload(BytesPayload{call.bytes})
                                                    : CommandPayload(std::move(call.args));
        return dispatcher.invoke_handler(call.name, payload,
                                         std::make_shared<HostResponder>(std::move(responder)));
    };
}

tessel_platform::Result<std::filesystem::path> resource_dir() {
    auto executable = webshell::current_executable();
    if (!executable) return executable;
    return webshell::resolve_resource_dir(*executable, tessel_context::development_resource_dir());
}

}  // namespace

int run(RunOptions options) {
    // A page that goes away mid-answer must not end the program, and no descriptor (the lock
    // files above all) may leak into the tools it starts.
    std::signal(SIGPIPE, SIG_IGN);

    tessel_context::AppContext context = build_context_on_large_stack();

    webshell::DesktopShellOptions shell_options;
    shell_options.config = tessel_context::shell_config(context);
    shell_options.environment = options.env;
    auto resources = resource_dir();
    shell_options.resource_dir = resources ? *resources : std::filesystem::path();
    shell_options.clock = options.services.clock;
    if (!options.monitors.empty()) shell_options.monitors = options.monitors;
    shell_options.open_in_browser = options.open_in_browser;
    shell_options.page_shown = options.page_shown;
    webshell::DesktopShell shell(std::move(shell_options));

    AppOptions app_options;
    app_options.env = options.env;
    if (!options.argv.empty())
        app_options.args.assign(options.argv.begin() + 1, options.argv.end());
    app_options.is_dev = options.is_dev;
    app_options.own_pid = static_cast<std::int32_t>(::getpid());
    app_options.resource_dir = resources;
    app_options.fatal = [](const std::string& message) { fatal(message); };
    // Neither may wait on a reader of standard error: the log echoes from the tap's thread.
    app_options.log_echo = [](std::string_view message) {
        tessel_platform::standard_error().write(std::string(message) + "\n");
    };
    app_options.config_notice = [](std::string_view line) {
        tessel_platform::standard_error().write(line);
    };
    App app(std::move(app_options), options.services, shell, context);

    shell.set_command_handler(command_handler(app.dispatcher()));
    if (auto started = shell.start(); !started)
        fatal(fmt::format("the page host cannot start: {}", started.error()));
    // The page host's sockets come from a library that does not ask for close-on-exec.
    mark_descriptors_close_on_exec();
    if (options.is_dev)
        shell.windows().set_activation_policy(webshell::ActivationPolicy::Prohibited);

    auto handled = end_on_signals({
        .end = [&shell] { shell.exit(0); },
        .let_go = [&app] { app.keyboard_listener().let_go_of_keys_for_now(); },
    });
    if (!handled) fatal(handled.error());

    int code = shell.run([&](webshell::RunEvent event) {
        if (event == webshell::RunEvent::Exit && options.on_end) options.on_end();
        app.on_run_event(event);
        if (event == webshell::RunEvent::Exit) keys_let_go();
        if (event != webshell::RunEvent::Ready) return;
        // Printed once the setup step is done: whoever opens the URL meets a running program.
        if (options.url_out) {
            std::ostringstream url;
            shell.print_settings_url(url);
            options.url_out(url.str());
        }
        if (options.on_ready) options.on_ready(app);
    });
    // No guide outlives the program, nor is one left for the fresh start to never wait for.
    app.guide_launcher().stop();
    if (shell.restart_requested()) {
        mark_descriptors_close_on_exec();
        // The fresh start writes after what this one wrote.
        tessel_platform::finish_standard_streams(std::chrono::seconds(1));
        auto relaunched = webshell::relaunch_current_process(options.argv);
        tessel_platform::standard_error().write("restart failed: " + relaunched.error() + "\n");
    }
    // The event-tap and watcher threads are never joined: the process ends here.
    end_process(code);
}

}  // namespace tessel_lib
