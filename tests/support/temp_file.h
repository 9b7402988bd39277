#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pelmar::testing {

// A file in a fresh temporary directory of the user's alone, removed with
// the object. Its paths use the system's own separator.
class TempFile {
 public:
  explicit TempFile(const std::string& content, const std::string& name = "commands.csv") {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 draw(seed());
    fs::path dir;
    // Creating the directory is the test of its being new, as mkdtemp's is.
    for (int attempt = 0;; ++attempt) {
      if (attempt == 100) throw std::runtime_error("no fresh temporary directory");
      dir = base / ("pelmar-test-" + std::to_string(draw()));
      if (fs::create_directory(dir)) break;
    }
    fs::permissions(dir, fs::perms::owner_all);
    dir_ = dir.string();
    path_ = (dir / name).string();
    std::ofstream out(path_, std::ios::binary);
    if (!out) throw std::runtime_error("cannot write " + path_);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    std::filesystem::remove(dir_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace pelmar::testing
