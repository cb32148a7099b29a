// Test files: mkdtemp-made directories, recursive removal and whole-file writes.
#include "mac_adapter/test_files_testing.h"

// mkdtemp: glibc declares it in stdlib.h, macOS in unistd.h.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace adapter::testing {

// Gives tests a scratch directory tied to an object's lifetime, plus helpers that write and read
// whole files as raw bytes. Writing goes through the directory helper first, so missing parents
// are created on the way.
TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mac-adapter-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the real path is known only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  // Receives file system errors that would otherwise be thrown; an exception leaving a destructor
  // ends the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void makeDirectories(const std::string& path) { std::filesystem::create_directories(path); }

void writeFile(const std::string& path, std::string_view bytes) {
  makeDirectories(std::filesystem::path(path).parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace adapter::testing
