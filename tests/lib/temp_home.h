// A temporary HOME for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/environment.h"

namespace tessel_lib::test {

class TempHome {
  public:
    TempHome() {
        // mkdtemp replaces the X characters in place, so it needs a writable string; root_ copies
        // the result before pattern goes away.
        std::string pattern = (std::filesystem::temp_directory_path() / "tessel-home-XXXXXX");
        root_ = ::mkdtemp(pattern.data());
    }
    ~TempHome() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // A copy would delete the directory while the other object still uses it.
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return root_; }
    tessel_platform::Environment env() const { return {root_.string()}; }

    std::string read(const std::string& relative) const {
        // A file that cannot be opened reads as "", the same as an empty one.
        std::ifstream in(root_ / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        // The temporary stream closes at the end of this statement, so the text can be read back
        // at once.
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    bool exists(const std::string& relative) const {
        return std::filesystem::exists(root_ / relative);
    }

  private:
    std::filesystem::path root_;
};

}  // namespace tessel_lib::test
