// The page host: the pages run in a real browser and reach the program over loopback HTTP.
//
// Two origins, both on 127.0.0.1 with ports the kernel picks:
//  - the page origin serves the page set (documents get the bridge script put in front),
//    `POST /ipc/<command>` (commands), `POST /shell/<group>:<operation>` (shell operations,
//    checked against the access list by window label) and `GET /events?label=<label>`
//    (one server-sent-event stream per page);
//  - the file origin serves local files inside the allowed scopes, with byte ranges and
//    `nosniff`, so nothing dropped into a scope runs with the pages' rights.
// Every /ipc, /shell and /events request needs the per-start token (header X-Tessel-Token;
// the event stream may carry ?token=), a Host that is the loopback address and port, and,
// when present, the page origin as Origin. No CORS allowances are ever sent. All of it is
// judged from the request header before any body byte is read; a Host, Origin or token header
// given more than once is a 400. Only /ipc and /shell calls with the token have a body read:
// any other request is answered from its header, and closed when it announced a body.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/result.h"
#include "platform/shell.h"
#include "platform/webshell/command.h"

namespace tessel_platform::webshell {

// A page of the page set, decoded for one request.
struct ServedPage {
    std::string entry;         // the table key that answered, such as "/index.html"
    std::string content_type;  // such as "text/html; charset=utf-8"
    std::string body;
};

// Looks a request path (undecoded, without the query) up in the page set.
using PageResolver = std::function<Result<ServedPage>(std::string_view request_path)>;

// Whether the page of window `label` may call the shell operation `operation`
// ("<group>:<operation>", such as "event:listen").
using AccessCheck = std::function<bool(std::string_view label, std::string_view operation)>;

// Shell operations the host does not answer itself (window operations and the like):
// answers a JSON value or a rejection text.
using ShellOperations = std::function<Result<nlohmann::json>(
    std::string_view label, std::string_view operation, const nlohmann::json& args)>;

struct PageHostOptions {
    PageResolver pages;
    // Folders whose files (at any depth) pages may load, symbolic links resolved first.
    std::vector<std::filesystem::path> file_scopes;
    AccessCheck access;
    ShellOperations shell_operations;
    MainThread* main_thread = nullptr;  // where the command handler runs; required
    std::shared_ptr<Clock> clock;       // time-outs of connections; real clock if unset
    // From the start of the wait for a request to its complete header.
    Duration header_timeout = std::chrono::seconds(10);
    // From the end of the header to the end of the body.
    Duration idle_timeout = std::chrono::seconds(60);
    // A settings file with hundreds of rules stays near 100 KB; this leaves a wide margin.
    std::size_t max_body_bytes = 1024 * 1024;
    // When every place is taken, the oldest connection that has not shown the token makes
    // room for the newcomer, whatever it is doing.
    std::size_t max_connections = 512;
};

class PageHost final : public EventEmitter {
  public:
    explicit PageHost(PageHostOptions options);
    ~PageHost() override;
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Binds both listeners and starts the server thread.
    Result<void> start();
    // Closes every connection and joins the server thread; idempotent.
    void stop();

    std::uint16_t port() const;
    std::uint16_t files_port() const;
    const std::string& token() const;
    std::string origin() const;        // http://127.0.0.1:<port>
    std::string files_origin() const;  // http://127.0.0.1:<files port>

    // The URL that opens `page` with the token, such as http://127.0.0.1:<port>/?token=<token>
    // for "index.html".
    std::string page_url(std::string_view page) const;
    std::string settings_url() const { return page_url("index.html"); }
    // Writes the settings-window URL on its own line and flushes.
    void print_settings_url(std::ostream& out) const;

    void set_command_handler(CommandHandler handler);
    // Tells the host which document belongs to which window label; documents of no known
    // window are served to the label "main".
    void register_window(std::string label, std::string page);
    void unregister_window(std::string_view label);
    // Whether a page of that window has its event stream open.
    bool page_connected(std::string_view label) const;

    // EventEmitter: delivered to the listeners of the pages of the target window(s) that
    // listen for that event when it is sent; events for windows without pages reach nobody.
    void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;
    void emit_to(std::string_view window, std::string_view event,
                 const nlohmann::ordered_json& payload) override;

    // Time from construction to the end of the first page response, once one was served.
    std::optional<Duration> first_page_served_after() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessel_platform::webshell
