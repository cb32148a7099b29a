// Test helpers that lay out temporary directories and application bundles with XML or binary
// Info.plists.
#include "mac_adapter/platform/linux/bundle_layout_testing.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace adapter::BundleLayout {

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "linux-workspace-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string infoPlistXML(std::string_view dictBody) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  xml += dictBody;
  xml += "\n</dict>\n</plist>\n";
  return xml;
}

std::string binaryPlistFromXML(std::string_view xml) {
  const std::string owned(xml);
  plist_t root = nullptr;
  plist_from_xml(owned.c_str(), static_cast<std::uint32_t>(owned.size()), &root);
  if (root == nullptr) throw std::runtime_error("not an XML plist");
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  plist_free(root);
  if (bytes == nullptr) throw std::runtime_error("plist_to_bin failed");
  std::string binary(bytes, length);
  plist_to_bin_free(bytes);
  return binary;
}

void makeDirectories(const std::string& path) { std::filesystem::create_directories(path); }

void writeFile(const std::string& path, std::string_view bytes) {
  makeDirectories(std::filesystem::path(path).parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not write " + path);
}

std::string makeBundle(const std::string& parent, const std::string& name,
                       std::string_view dictBody, PlistFormat format) {
  const std::string bundle = parent + "/" + name;
  const std::string xml = infoPlistXML(dictBody);
  writeFile(bundle + "/Contents/Info.plist",
            format == PlistFormat::xml ? xml : binaryPlistFromXML(xml));
  return bundle;
}

void installSleeper(const std::string& path) {
  makeDirectories(std::filesystem::path(path).parent_path().string());
  std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

ChildProcess::ChildProcess(const std::string& executable, std::optional<uid_t> asUser) {
  std::string program = executable;
  std::string seconds = "600";
  char* arguments[] = {program.data(), seconds.data(), nullptr};
  if (!asUser) {
    const int error = posix_spawn(&pid_, executable.c_str(), nullptr, nullptr, arguments, environ);
    if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");
    return;
  }
  // The exec closes the pipe's write end: end of file means the program runs.
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  pid_ = fork();
  if (pid_ == 0) {
    int error = 0;
    if (setresgid(*asUser, *asUser, *asUser) != 0 || setresuid(*asUser, *asUser, *asUser) != 0) {
      error = errno;
    } else {
      execv(program.c_str(), arguments);
      error = errno;
    }
    [[maybe_unused]] const auto written = write(pipeEnds[1], &error, sizeof error);
    _exit(127);
  }
  close(pipeEnds[1]);
  int error = 0;
  ssize_t got;
  while ((got = read(pipeEnds[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(pipeEnds[0]);
  if (pid_ < 0 || got != 0) {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    reaped_ = true;
    throw std::system_error(pid_ < 0 ? errno : error, std::generic_category(), "start as user");
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_) killAndReap();
}

void ChildProcess::killAndAwaitZombie() {
  if (!killed_) kill(pid_, SIGKILL);
  killed_ = true;
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

void ChildProcess::killAndReap() {
  if (!killed_) kill(pid_, SIGKILL);
  killed_ = true;
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace adapter::BundleLayout
