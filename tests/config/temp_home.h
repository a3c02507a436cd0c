// A fresh temporary HOME per test, removed afterwards.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace tessel_test {

class TempHome {
  public:
    TempHome() {
        // mkdtemp overwrites the six trailing X characters in place, so the template has to be a
        // mutable string.
        std::string templ =
            (std::filesystem::temp_directory_path() / "tessel-home-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = templ;
    }
    ~TempHome() {
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would own the same directory, and the first destructor would delete it under the
    // other.
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty string, not an error.
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline unsigned file_mode(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file-type bits: a regular file with st_mode 0100600 gives 0600.
    return st.st_mode & 07777;
}

// Sets the process's file-creation mask for the life of the object.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

  private:
    mode_t old_;
};

}  // namespace tessel_test
