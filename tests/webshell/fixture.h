// A running page host on kernel-picked ports with a small page set, two file scopes in a
// temporary folder, the program's access list and an event loop on its own "main" thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "context/access_list.h"
#include "platform/webshell/event_loop.h"
#include "platform/webshell/page_host.h"
#include "tests/support/http_client.h"

namespace webshell_test {

using namespace tessel_test;  // the shared HTTP client

namespace fs = std::filesystem;
namespace ws = tessel_platform::webshell;

// The random number in the name keeps test processes that run side by side out of each other's
// folders.
inline fs::path make_temp_dir() {
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("tessel-webshell-" + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

// An ofstream does not create folders, so the parents come first. The stream is a temporary that
// closes at the end of its statement, so the file is complete when this returns.
inline void write(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

inline const std::map<std::string, std::string>& test_pages() {
    static const std::map<std::string, std::string> pages = {
        {"/index.html",
         "<!doctype html>\n<html><head><script type=\"module\" "
         "src=\"/assets/app.js\"></script></head></html>\n"},
        {"/cheat.html", "<!DOCTYPE html><html><body>cheat</body></html>"},
        {"/assets/app.js", "export const x = 1;\n"},
    };
    return pages;
}

// Exact paths, with the settings document for everything else.
inline ws::PageResolver test_resolver() {
    // This resolver never fails: an unknown path falls back to /index.html and is typed by the
    // entry found, not by the path asked for. "/missing.js" therefore gives the index document as
    // text/html.
    return [](std::string_view path) -> tessel_platform::Result<ws::ServedPage> {
        std::string key = path.empty() || path == "/" ? "/index.html" : std::string(path);
        auto it = test_pages().find(key);
        if (it == test_pages().end()) it = test_pages().find("/index.html");
        std::string type = it->first.ends_with(".js") ? "text/javascript; charset=utf-8"
                                                      : "text/html; charset=utf-8";
        return ws::ServedPage{it->first, type, it->second};
    };
}

class HostFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        icons_ = dir_ / "Caches" / "com.brindle.tessel" / "icons";
        tutorials_ = dir_ / "Resources" / "tutorials";
        fs::create_directories(icons_);
        fs::create_directories(tutorials_);
        ws::PageHostOptions o;
        o.pages = test_resolver();
        o.file_scopes = {icons_, tutorials_};
        // The access callback owns the list through a shared pointer, so copies of the callback
        // share one list.
        o.access =
            [access =
                 std::make_shared<tessel_context::AccessList>(tessel_context::app_access_list())](
                std::string_view label, std::string_view op) { return access->allows(label, op); };
        // The host keeps a pointer to the loop. loop_ is declared before host_, so it is destroyed
        // after it.
        o.main_thread = &loop_;
        host_ = std::make_unique<ws::PageHost>(std::move(o));
        auto started = host_->start();
        ASSERT_TRUE(started.ok()) << started.error();
        loop_thread_ = std::thread([this] { loop_.run(); });
    }

    // The host stops while the loop still runs, so a command under way can still finish on it. The
    // folder goes last, when nothing serves from it; remove_all deletes symbolic links without
    // following them.
    void TearDown() override {
        host_->stop();
        loop_.exit(0);
        loop_thread_.join();
        fs::remove_all(dir_);
    }

    std::uint16_t port() const { return host_->port(); }
    std::uint16_t files_port() const { return host_->files_port(); }

    // A command or shell call as the bridge sends it.
    Request call(const std::string& target, const std::string& body = "{}",
                 const std::string& window = "main") const {
        // Carries all that the host checks on a call: its own origin, the token and a window
        // label. Tests spoil one part of it to see that part refused.
        Request r;
        r.method = "POST";
        r.target = target;
        r.body = body;
        r.headers = {{"Content-Type", "application/json"},
                     {"Origin", host_->origin()},
                     {"X-Tessel-Token", host_->token()},
                     {"X-Tessel-Window", window}};
        return r;
    }

    // The token travels in the query because a browser's EventSource cannot set request headers.
    std::string events_target(const std::string& label) const {
        return "/events?label=" + label + "&token=" + host_->token();
    }

    fs::path dir_, icons_, tutorials_;
    ws::EventLoop loop_;
    std::unique_ptr<ws::PageHost> host_;
    std::thread loop_thread_;
};

}  // namespace webshell_test
