// CompositorDirectory: the temporary folder of a test compositor run as an unprivileged user.
#include "mac_adapter/platform/linux/display/wayland/compositor_directory_testing.h"

#include <sys/stat.h>
#include <unistd.h>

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
  // A terminal such as foot starts $SHELL, else the user's login shell, which for nobody is
  // nologin: it would exit, and its window with it, before a test could see the window.
  options.environment = {"SHELL=/bin/sh"};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.environment.insert(options.environment.end(), extra.begin(), extra.end());
  if (asRoot()) options.asUser = unprivilegedUser;
  return options;
}

std::unique_ptr<ChildProcess> CompositorDirectory::startDiscarding(
    const std::vector<std::string>& argv, ChildProcess::Options options) {
  options.discardOutput = true;
  return std::make_unique<ChildProcess>(argv, options);
}

}  // namespace adapter::testing
