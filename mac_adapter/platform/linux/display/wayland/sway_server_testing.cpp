// SwayServer: sway headless as an unprivileged user, its sockets, its tree through swaymsg.
#include "mac_adapter/platform/linux/display/wayland/sway_server_testing.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "adapter_core/json_value.h"

namespace adapter::testing {

namespace {

// Runs a headless sway with Xwayland for tests and gives them ways to query and steer it. The
// constructor writes a config, launches sway and polls the runtime directory until the Wayland
// socket, the IPC socket and the X display's name are all known; clients are then given those
// three. Queries and most commands go through swaymsg, while sendFocus() keeps an IPC connection
// of its own open between calls. kill() ends the connection, sway and sway's descendants, and the
// destructor calls it.
constexpr const char* swayProgram = "/usr/bin/sway";
constexpr const char* swaymsgProgram = "/usr/bin/swaymsg";
constexpr auto startTimeout = std::chrono::seconds(15);

// Reads to the end of the stream instead of asking for a size first, because files in /proc report
// a size of 0.
std::optional<std::string> readText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

std::optional<std::string> optionalText(const JSONValue* value) {
  if (value == nullptr || !value->stringValue()) return std::nullopt;
  return std::string(*value->stringValue());
}

// The scratchpad is a workspace named __i3_scratch, so the flag is set there and handed down to
// everything nested below it.
void collectViews(const JSONValue& node, bool inScratchpad, std::vector<SwayView>& views) {
  const JSONValue* name = node["name"];
  const bool scratchpad =
      inScratchpad || (name != nullptr && name->stringValue() == "__i3_scratch");
  const JSONValue* pid = node["pid"];
  if (pid != nullptr && pid->intValue()) {
    SwayView view;
    view.conId = node["id"] != nullptr ? node["id"]->intValue().value_or(0) : 0;
    view.appId = optionalText(node["app_id"]);
    if (const JSONValue* properties = node["window_properties"]) {
      view.windowClass = optionalText((*properties)["class"]);
    }
    view.pid = *pid->intValue();
    view.focused = node["focused"] != nullptr && node["focused"]->boolValue() == true;
    view.visible = node["visible"] != nullptr && node["visible"]->boolValue() == true;
    view.inScratchpad = scratchpad;
    views.push_back(std::move(view));
  }
  for (const char* key : {"nodes", "floating_nodes"}) {
    const JSONValue* children = node[key];
    if (children == nullptr || children->arrayValue() == nullptr) continue;
    for (const auto& child : *children->arrayValue()) collectViews(child, scratchpad, views);
  }
}

/// The processes below `root` in the process tree, as /proc shows it now.
std::vector<pid_t> descendantsOf(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      // atoi gives 0 for names that are not numbers, such as "self" or "..", which leaves the
      // process directories.
      if (pid <= 0) continue;
      const auto stat = readText("/proc/" + std::string(entry->d_name) + "/stat");
      // The process may have ended since its directory entry was read.
      if (!stat) continue;
      // The command name stands in parentheses and may itself hold spaces or a closing one, so the
      // last is searched for. In "42 (a) b) S 7", four characters on from it skip ") S " and reach
      // the parent, 7.
      const auto close = stat->rfind(')');
      if (close == std::string::npos) continue;
      // After the command name: the state, then the parent's pid.
      const pid_t parent = static_cast<pid_t>(std::atoi(stat->c_str() + close + 4));
      parents.emplace_back(pid, parent);
    }
    ::closedir(proc);
  }
  // The list doubles as the queue of a breadth-first search, walked by index because push_back may
  // move its elements. With root 10 and the pairs (11, 10) and (12, 11) it grows to 10, 11, 12,
  // and 11 and 12 are returned.
  std::vector<pid_t> found{root};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == found[i]) found.push_back(pid);
    }
  }
  found.erase(found.begin());
  return found;
}

}  // namespace

bool SwayServer::installed() {
  return ::access(swayProgram, X_OK) == 0 && ::access(swaymsgProgram, X_OK) == 0;
}

std::optional<std::string> SwayServer::start(std::optional<SwayServer>& sway) {
  if (!installed()) return "sway is not installed (scripts/install-deps installs it)";
  try {
    sway.emplace();
  } catch (const std::runtime_error& error) {
    sway.reset();
    return error.what();
  }
  return std::nullopt;
}

SwayServer::SwayServer() {
  const std::string config = dir_.path() + "/config";
  // "force" starts Xwayland at once instead of on the first X client. The shell command then
  // reports the display sway chose; it writes a temporary file and renames it, so the polling
  // below cannot read a half-written name.
  std::ofstream(config)
      << "xwayland force\n"
         "exec sh -c 'echo \"$DISPLAY\" > \"$XDG_RUNTIME_DIR/x-display.new\" && "
         "mv \"$XDG_RUNTIME_DIR/x-display.new\" \"$XDG_RUNTIME_DIR/x-display\"'\n";
  ::chmod(config.c_str(), 0644);

  // SWAYSOCK fixes the name of the IPC socket, which the scan below looks for literally. The
  // emptied display variables keep sway from being pointed at the session that runs the test.
  auto options = dir_.childOptions(
      {"XDG_RUNTIME_DIR=" + runtimeDir_, "HOME=" + runtimeDir_, "WLR_BACKENDS=headless",
       "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "WAYLAND_DISPLAY=", "DISPLAY=",
       "SWAYSOCK=" + runtimeDir_ + "/sway-ipc.sock", "I3SOCK=", "XDG_CONFIG_HOME=" + runtimeDir_});
  options.discardOutput = true;
  sway_.emplace(std::vector<std::string>{swayProgram, "-c", config}, options);

  const auto deadline = std::chrono::steady_clock::now() + startTimeout;
  // The three appear at different times and in no order relied upon, so each round looks for all
  // of them.
  while (socketName_.empty() || ipcSocket_.empty() || xDisplay_.empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      // The destructor does not run when the constructor throws, so sway and its descendants are
      // ended here.
      kill();
      throw std::runtime_error(socketName_.empty()  ? "no Wayland socket appeared"
                               : ipcSocket_.empty() ? "no IPC socket appeared"
                                                    : "Xwayland did not start");
    }
    if (DIR* dir = ::opendir(runtimeDir_.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The lock file beside the socket shares its prefix: wayland-1 is taken, wayland-1.lock is
        // not.
        if (name.starts_with("wayland-") && !name.ends_with(".lock")) socketName_ = name;
        if (name == "sway-ipc.sock") ipcSocket_ = runtimeDir_ + "/" + name;
      }
      ::closedir(dir);
    }
    if (auto display = readText(runtimeDir_ + "/x-display")) {
      while (!display->empty() && display->back() == '\n') display->pop_back();
      // A file holding just a newline leaves the name empty, and the loop goes on waiting.
      xDisplay_ = *display;
    }
    pause();
  }
}

SwayServer::~SwayServer() { kill(); }

std::vector<std::string> SwayServer::environment() const {
  return {"XDG_RUNTIME_DIR=" + runtimeDir_, "WAYLAND_DISPLAY=" + socketName_,
          "SWAYSOCK=" + ipcSocket_, "DISPLAY=" + xDisplay_};
}

ChildProcess::Options SwayServer::clientOptions(const std::vector<std::string>& extra) const {
  return dir_.childOptions(environment(), extra);
}

std::unique_ptr<ChildProcess> SwayServer::startClient(const std::vector<std::string>& argv,
                                                      const std::vector<std::string>& extra) const {
  return CompositorDirectory::startDiscarding(argv, clientOptions(extra));
}

std::string SwayServer::userDirectory(const std::string& name) const {
  return dir_.userDirectory(name);
}

std::optional<std::string> SwayServer::message(const std::vector<std::string>& arguments) const {
  // The socket is named explicitly, so swaymsg needs none of the session's environment.
  std::vector<std::string> argv{swaymsgProgram, "-s", ipcSocket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess swaymsg(argv, ChildProcess::Options{});
  swaymsg.closeStdin();
  auto exit = swaymsg.waitForExit(std::chrono::seconds(10));
  // swaymsg also exits with a failure when sway rejects the command, which is what lets focus()
  // take any output, even empty, as success.
  if (exit.status != 0) return std::nullopt;
  return std::move(exit.out);
}

bool SwayServer::focus(const std::string& criteria) const {
  return message({criteria + " focus"}).has_value();
}

// The list is empty both when sway has no windows and when it did not answer; waitForView() simply
// asks again in either case.
std::vector<SwayView> SwayServer::views() const {
  std::vector<SwayView> views;
  const auto tree = message({"-t", "get_tree"});
  if (!tree) return views;
  const auto root = JSONValue::parse(*tree);
  if (root) collectViews(*root, false, views);
  return views;
}

bool SwayServer::sendFocus(std::int64_t conId) {
  // Connected on the first call and reused afterwards, until kill() closes it.
  if (ipc_ < 0) {
    ipc_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", ipcSocket_.c_str());
    if (::connect(ipc_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(ipc_);
      // Back to -1, so that the next call tries to connect again.
      ipc_ = -1;
      return false;
    }
  }
  // The answers to earlier requests, read now so that they never fill the socket.
  for (; unanswered_ > 0; --unanswered_) {
    char header[14];
    // MSG_WAITALL blocks until the whole header is there. Its 14 bytes are the magic (6), the
    // length (4) and the type (4), hence the length at offset 6; the body must be read as well, or
    // the next header would start in the middle of it.
    if (::recv(ipc_, header, sizeof header, MSG_WAITALL) != sizeof header) return false;
    std::uint32_t length = 0;
    std::memcpy(&length, header + 6, 4);
    std::string body(length, '\0');
    if (length > 0 && ::recv(ipc_, body.data(), length, MSG_WAITALL) != ssize_t(length)) {
      return false;
    }
  }
  const std::string payload = "[con_id=" + std::to_string(conId) + "] focus";
  // The magic goes out without a terminating zero. For window 7 the payload "[con_id=7] focus" has
  // 16 bytes, which makes a message of 30.
  std::string message = "i3-ipc";
  const auto length = static_cast<std::uint32_t>(payload.size());
  const std::uint32_t type = 0;  // RUN_COMMAND
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message += payload;
  if (::send(ipc_, message.data(), message.size(), MSG_NOSIGNAL) != ssize_t(message.size())) {
    return false;
  }
  // Counted once the request is sent whole, since each one brings an answer that the next call has
  // to read.
  ++unanswered_;
  return true;
}

void SwayServer::kill() {
  if (ipc_ >= 0) {
    ::close(ipc_);
    ipc_ = -1;
    // The count belongs to the closed connection; a new one owes no answers.
    unanswered_ = 0;
  }
  // Makes a second call harmless, such as the destructor's after a test has killed sway itself.
  if (!sway_) return;
  // sway starts Xwayland from a forked copy of itself that outlives it: those go too.
  const auto descendants = descendantsOf(sway_->pid());
  ::kill(sway_->pid(), SIGKILL);
  sway_->waitForExit(std::chrono::seconds(10));
  sway_.reset();
  // These pids were listed while sway was alive: after its death its children get another parent
  // and could no longer be found from its pid.
  for (const pid_t pid : descendants) ::kill(pid, SIGKILL);
}

void SwayServer::pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

}  // namespace adapter::testing
