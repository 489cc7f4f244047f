// The tests' temporary folder: made fresh under the system's temporary folder
// ($TMPDIR, else /tmp) and removed with everything in it when this goes.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace orvane::testing {

class TempFolder {
 public:
  TempFolder() {
    std::error_code error;
    std::string name = (std::filesystem::temp_directory_path(error) / "orvane-test-XXXXXX").string();
    if (error || ::mkdtemp(name.data()) == nullptr) {
      std::fprintf(stderr, "no temporary folder: %s\n", name.c_str());
      std::abort();  // ends the test run: nothing after it could work
    }
    path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes `bytes` to the file `name` in the folder; returns its path.
  std::string write(std::string_view name, std::string_view bytes) const {
    const std::string at = file(name);
    std::ofstream(at, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return at;
  }

 private:
  std::string path_;
};

}  // namespace orvane::testing
