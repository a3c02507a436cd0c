// What the terminal tells the person who started tessel on the simulated macOS: how to reach
// the windows that a Mac would show on its screen, and how to drive the machine.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace tessel_app {

// The lines printed once the settings window's address is out.
void print_hints();

// Windows shown whose page nobody has open: their addresses on standard output, once per
// window and address.
class PageAddresses {
  public:
    void shown(const std::string& label, const std::string& url);

  private:
    std::mutex mutex_;
    std::set<std::pair<std::string, std::string>> printed_;
};

}  // namespace tessel_app
