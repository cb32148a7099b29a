// CompositorDirectory: the temporary folder of a test compositor run as an unprivileged user.
#include "mac_adapter/platform/linux/display/wayland/compositor_directory_testing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace adapter::testing {

namespace {

constexpr uid_t unprivilegedUser = 65534;  // nobody (and nogroup)

bool asRoot() { return ::geteuid() == 0; }

}  // namespace

CompositorDirectory::CompositorDirectory() : runtimeDir_(dir_.path() + "/run") {
  if (::mkdir(runtimeDir_.c_str(), 0700) != 0) throw std::runtime_error("no runtime directory");
  if (asRoot() && ::chown(runtimeDir_.c_str(), unprivilegedUser, unprivilegedUser) != 0) {
    throw std::runtime_error("the runtime directory could not be given to nobody");
  }
  // The temporary directory itself must be open to the unprivileged user.
  ::chmod(dir_.path().c_str(), 0755);
}

std::string CompositorDirectory::userDirectory(const std::string& name) const {
  const std::string path = dir_.path() + "/" + name;
  if (::mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + path);
  if (asRoot() && ::chown(path.c_str(), unprivilegedUser, unprivilegedUser) != 0) {
    throw std::runtime_error("chown " + path);
  }
  return path;
}

void CompositorDirectory::giveToUser(const std::string& path) const {
  if (asRoot()) ::chown(path.c_str(), unprivilegedUser, unprivilegedUser);
}

ChildProcess::Options CompositorDirectory::childOptions(
    std::vector<std::string> environment, const std::vector<std::string>& extra) const {
  ChildProcess::Options options;
  options.environment = std::move(environment);
  options.environment.insert(options.environment.end(), extra.begin(), extra.end());
  if (asRoot()) options.asUser = unprivilegedUser;
  return options;
}

std::unique_ptr<ChildProcess> CompositorDirectory::startDiscarding(
    std::vector<std::string> argv, ChildProcess::Options options) const {
  options.discardOutput = true;
  if (options.asUser && !argv.empty()) argv[0] = reachableByUser(argv[0]);
  return std::make_unique<ChildProcess>(argv, options);
}

std::string CompositorDirectory::reachableByUser(const std::string& program) const {
  // The system's programs are open to every user; one of the build's may lie in a checkout
  // the unprivileged user cannot enter, so it runs from a copy in this open folder.
  if (program.starts_with("/usr/") || program.starts_with("/bin/")) return program;
  const std::string bin = dir_.path() + "/bin";
  std::filesystem::create_directories(bin);
  const std::string copy = bin + "/" + std::filesystem::path(program).filename().string();
  if (!std::filesystem::exists(copy)) {
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(
        copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
  }
  ::chmod(bin.c_str(), 0755);
  return copy;
}

}  // namespace adapter::testing
