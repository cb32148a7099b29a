// enterStalledRoot: moves this test process into a root whose `.flatpak-info` never answers.
#include "mac_adapter/platform/linux/stalled_root_entry_testing.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <vector>

namespace adapter::testing {
namespace {

// Opens without O_CREAT, so a missing file is a failure. The text goes out in a single write, as
// the kernel requires for the id maps, and a short count is a failure too.
bool writeFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

}  // namespace

std::string enterStalledRoot() {
  // Both ids are read before unshare: in a new user namespace they show as the overflow ids until
  // mapped.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (uid != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "no user namespace";
    // Without privileges, gid_map can be written only once setgroups is denied. The result is not
    // checked here; a refusal shows in the gid_map write below.
    writeFile("/proc/self/setgroups", "deny");
    // For uid 1000 the line is "0 1000 1": id 0 inside is 1000 outside, for a range of one id.
    if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "cannot map the user";
    }
  } else if (unshare(CLONE_NEWNS) != 0) {
    return "no mount namespace";
  }
  // Makes every mount private first, so that the mounts below do not spread to the namespace this
  // one was copied from.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mounts";
  char folder[] = "/tmp/stalled-root-XXXXXX";
  if (mkdtemp(folder) == nullptr) return "no temporary folder";
  if (mount("stalled", folder, "tmpfs", 0, "size=64k") != 0) return "no tmpfs";
  const std::string info = std::string(folder) + "/.flatpak-info";
  // An empty regular file to mount on: it must be no directory, as the FUSE root is none either.
  const int file = open(info.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (file < 0) return "cannot create .flatpak-info";
  close(file);
  // Left open on purpose: while it is, the mount's requests wait for an answer.
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return "cannot open /dev/fuse";
  // rootmode is octal: 100000 is S_IFREG, a regular file.
  const std::string mountOptions =
      "fd=" + std::to_string(fuse) + ",rootmode=100000,user_id=0,group_id=0";
  if (mount("stalled", info.c_str(), "fuse", 0, mountOptions.c_str()) != 0) {
    return "cannot mount FUSE";
  }
  // The kernel's handshake; requests sent before it is answered fail instead of waiting.
  std::vector<char> request(1 << 20);
  if (read(fuse, request.data(), request.size()) < static_cast<ssize_t>(sizeof(fuse_in_header))) {
    return "no FUSE handshake";
  }
  const auto* header = reinterpret_cast<const fuse_in_header*>(request.data());
  struct {
    fuse_out_header header;
    fuse_init_out init;
  } reply{};
  reply.header.len = sizeof reply;
  // The kernel matches a reply to its request by this number.
  reply.header.unique = header->unique;
  reply.init.major = FUSE_KERNEL_VERSION;
  reply.init.minor = 31;
  reply.init.max_write = 4096;
  reply.init.max_readahead = 4096;
  if (header->opcode != FUSE_INIT || write(fuse, &reply, sizeof reply) != sizeof reply) {
    return "the FUSE handshake failed";
  }
  // Comes last, since /proc and /dev are out of reach in the new root; chdir moves the working
  // directory inside as well.
  if (chroot(folder) != 0 || chdir("/") != 0) return "cannot change the root";
  return {};
}

}  // namespace adapter::testing
