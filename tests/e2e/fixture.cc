#include "fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace e2e {
namespace {

// Removes everything inside the directory `fd` refers to, relative to the
// descriptor, so that depth and path length do not matter.
void removeContents(int fd) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  }
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      fchmodat(dirfd(dir), name.c_str(), 0700, 0);
      const int child = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (child >= 0) removeContents(child);
      unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(dirfd(dir), name.c_str(), 0);
    }
  }
  closedir(dir);
}

// Copies the file `from` to a new executable file `to`.
bool copyFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  bool ok = out >= 0;
  char buf[65536];
  ssize_t n = 0;
  while (ok && (n = read(in, buf, sizeof buf)) > 0)
    ok = write(out, buf, n) == n;
  ok = ok && n == 0;
  close(in);
  if (out >= 0) close(out);
  return ok;
}

// Owns a file descriptor.
class Fd {
 public:
  Fd() = default;
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Owns posix_spawn's list of file actions.
struct SpawnActions {
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t actions;
};

// Owns posix_spawn's attributes.
struct SpawnAttributes {
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t attributes;
};

// Ignores `signals` in this process for as long as it lives, so that a
// program started meanwhile inherits them ignored.
class IgnoredSignals {
 public:
  explicit IgnoredSignals(const std::vector<int>& signals) {
    for (const int signal : signals) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      saved_.push_back({signal, {}});
      sigaction(signal, &ignore, &saved_.back().second);
    }
  }
  ~IgnoredSignals() {
    for (const auto& [signal, action] : saved_)
      sigaction(signal, &action, nullptr);
  }
  IgnoredSignals(const IgnoredSignals&) = delete;
  IgnoredSignals& operator=(const IgnoredSignals&) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> saved_;
};

bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd.reset(ends[0]);
  writeEnd.reset(ends[1]);
  return true;
}

// Opens a pseudo-terminal that passes output through unchanged: no LF to
// CR LF (the default ONLCR of a terminal) nor anything else, so the master
// reads exactly the bytes written to the slave.
bool openRawTerminal(Fd& master, Fd& slave) {
  int m = -1;
  int s = -1;
  if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return false;
  master.reset(m);
  slave.reset(s);
  termios mode{};
  if (tcgetattr(s, &mode) != 0) return false;
  cfmakeraw(&mode);
  if (tcsetattr(s, TCSANOW, &mode) != 0) return false;
  return fcntl(m, F_SETFD, FD_CLOEXEC) == 0 && fcntl(s, F_SETFD, FD_CLOEXEC) == 0 &&
         fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK) == 0;
}

}  // namespace

TempTree::TempTree(const std::string& base) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (!base.empty() ? base : tmp && *tmp ? tmp : "/tmp") + "/nmguard-e2e-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  // Readable by all, so that a run without root rights can walk it.
  chmod(pattern.c_str(), 0755);
  root_ = pattern;
}

TempTree::~TempTree() {
  if (root_.empty()) return;
  const int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) removeContents(fd);
  rmdir(root_.c_str());
}

std::string TempTree::path(const std::string& rel) const {
  return root_ + "/" + rel;
}

void TempTree::dir(const std::string& rel) const {
  EXPECT_EQ(mkdir(path(rel).c_str(), 0755), 0) << rel << ": " << std::strerror(errno);
}

void TempTree::file(const std::string& rel, std::int64_t size) const {
  const int fd = open(path(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << rel << ": " << std::strerror(errno);
  EXPECT_EQ(ftruncate(fd, size), 0) << rel << ": " << std::strerror(errno);
  close(fd);
}

void TempTree::symlink(const std::string& target, const std::string& rel) const {
  EXPECT_EQ(::symlink(target.c_str(), path(rel).c_str()), 0) << rel << ": " << std::strerror(errno);
}

void TempTree::fifo(const std::string& rel) const {
  EXPECT_EQ(mkfifo(path(rel).c_str(), 0644), 0) << rel << ": " << std::strerror(errno);
}

MappedDrive::MappedDrive(const std::string& letter, const std::string& target) : letter_(letter) {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr || *prefix == '\0') {
    ADD_FAILURE() << "WINEPREFIX is not set";
    return;
  }
  std::string device = letter;
  for (char& c : device)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  link_ = std::string(prefix) + "/dosdevices/" + device;
  unlink(link_.c_str());
  EXPECT_EQ(::symlink(target.c_str(), link_.c_str()), 0) << link_ << ": " << std::strerror(errno);
}

MappedDrive::~MappedDrive() {
  if (!link_.empty()) unlink(link_.c_str());
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  RunResult result;
  std::vector<std::string> argvStore;
  TempTree copyDir;
  std::string programPath = program;
  if (options.asUnprivilegedUser && geteuid() == 0) {
    // nobody/nogroup: permission bits then apply as for any user. The build
    // directory may be private to root, so run a copy from a public place.
    programPath = copyDir.path("program");
    if (!copyFile(program, programPath)) {
      ADD_FAILURE() << "cannot copy " << program;
      return result;
    }
    argvStore = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  argvStore.push_back(programPath);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStore)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    if (options.locale.empty() || std::strncmp(*e, "LC_ALL=", 7) != 0) envStore.push_back(*e);
  }
  if (!options.locale.empty()) envStore.push_back("LC_ALL=" + options.locale);
  std::vector<char*> envp;
  for (std::string& e : envStore)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  Fd outRead;
  Fd outWrite;
  Fd errRead;
  Fd errWrite;
  if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  Fd master;
  Fd slave;
  if ((options.stdoutOnTerminal || options.stderrOnTerminal) && !openRawTerminal(master, slave)) {
    ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
    return result;
  }
  if (options.terminalColumns != 0) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = options.terminalColumns;
    if (ioctl(slave.get(), TIOCSWINSZ, &size) != 0) {
      ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
      return result;
    }
  }
  SpawnActions actions;
  const auto connect = [&](int target, bool onTerminal, const std::string& path, int pipeEnd) {
    if (onTerminal) {
      posix_spawn_file_actions_adddup2(&actions.actions, slave.get(), target);
    } else if (!path.empty()) {
      posix_spawn_file_actions_addopen(&actions.actions, target, path.c_str(), O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions.actions, pipeEnd, target);
    }
  };
  connect(1, options.stdoutOnTerminal, options.stdoutPath, outWrite.get());
  connect(2, options.stderrOnTerminal, options.stderrPath,
          options.combineStreams ? outWrite.get() : errWrite.get());
  posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
  std::string cwd = options.workingDirectory;
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions.actions, cwd.c_str());
  SpawnAttributes attributes;
  const bool signalling = !options.signals.empty();
  if (signalling) {
    // The signals must find the program as a user's shell starts it, not as
    // the test runner happens to have set them.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      const auto& ignored = options.ignoredSignals;
      if (std::find(ignored.begin(), ignored.end(), signal) == ignored.end())
        sigaddset(&defaults, signal);
    }
    sigset_t unblocked;
    sigemptyset(&unblocked);
    posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes.attributes, &unblocked);
    posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid = -1;
  int rc = 0;
  {
    const IgnoredSignals ignored(options.ignoredSignals);
    rc = options.asUnprivilegedUser && geteuid() == 0
             ? posix_spawnp(&pid, argv[0], &actions.actions, &attributes.attributes, argv.data(),
                            envp.data())
             : posix_spawn(&pid, argv[0], &actions.actions, &attributes.attributes, argv.data(),
                           envp.data());
  }
  outWrite.reset();
  errWrite.reset();
  if (rc != 0) {
    ADD_FAILURE() << "spawn " << argv[0] << ": " << std::strerror(rc);
    return result;
  }
  // Read everything together, so that nothing fills up and blocks the child.
  // The pipes end when the program does; the terminal is read on until it has
  // given all it holds (below). While signals are to be sent, the terminal is
  // watched until the program has ended, since its pipes may end sooner.
  pollfd fds[3] = {
      {outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}, {master.get(), POLLIN, 0}};
  std::string* sinks[3] = {&result.out, &result.err, &result.terminal};
  int open = 2;
  char buf[65536];
  using Clock = std::chrono::steady_clock;
  std::size_t sent = 0;
  Clock::time_point nextSignal = Clock::time_point::max();
  int status = 0;
  bool ended = false;
  while (open > 0 || (signalling && !ended)) {
    if (poll(fds, 3, signalling ? 20 : -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (i < 2 && (n == 0 || errno != EINTR)) {
        fds[i].fd = -1;
        --open;
      }
    }
    if (!signalling || ended) continue;
    const Clock::time_point now = Clock::now();
    if (sent == 0 && nextSignal == Clock::time_point::max() &&
        result.terminal.find(options.signalAfter) != std::string::npos)
      nextSignal = now;
    if (sent < options.signals.size() && now >= nextSignal) {
      kill(pid, options.signals[sent++]);
      nextSignal = now + std::chrono::milliseconds(100);
    }
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  while (!ended && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (master) {
    // With the last writer gone, the terminal gives what it still holds and
    // then an error (EIO), not a plain end of file.
    slave.reset();
    pollfd fd = {master.get(), POLLIN, 0};
    while (poll(&fd, 1, 2000) > 0) {
      const ssize_t n = read(master.get(), buf, sizeof buf);
      if (n > 0) {
        result.terminal.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;
      }
    }
  }
  return result;
}

std::string checkShown(const std::string& path) {
  for (const char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("%+,-./:@_", c) != nullptr;
    if (!plain) return "'" + path + "'";
  }
  return path;
}

namespace {

// `text` as the program quotes a word for a shell, for the words these
// tests use: as it is when it holds only letters, digits, % + , - . / : @ _
// and characters past ASCII, else in single quotes.
std::string shellWord(const std::string& text) {
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       static_cast<unsigned char>(c) >= 0x80 ||
                       std::strchr("%+,-./:@_", c) != nullptr;
    if (!plain) return "'" + text + "'";
  }
  return text;
}

}  // namespace

std::string checkCommand(const std::string& options, const std::string& root) {
  std::string last = root;
  while (last.size() > 1 && (last.back() == '/' || last.back() == '\\'))
    last.pop_back();
  last = last.substr(last.find_last_of("/\\") + 1);
  const std::string image =
      last.empty() || last == "." || last == ".." || last.find(':') != std::string::npos
          ? "image.iso"
          : last + ".iso";
  return options + " -o " + shellWord(image) + " " + shellWord(root);
}

std::string checkImageLines(const std::string& options, const std::string& root, bool named) {
  const bool genisoimage = options.rfind("genisoimage", 0) == 0;
  std::string out = genisoimage ? "Writer: genisoimage" : "Writer: xorriso";
  if (named) {
    out += ", as --writer names it\n";
  } else {
    out += options.find(" -udf") != std::string::npos
               ? ", as udf is selected (--writer names another)\n"
               : ", as udf is not selected (--writer names another)\n";
  }
  return out + "Command: " + checkCommand(options, root) + "\n";
}

std::string consequenceRow(const char* format, int lost, int clash, int renamed, int mapped,
                           int reader) {
  char line[128];
  std::snprintf(line, sizeof line, "%-11s %8d %9d %9d %9d %9d\n", format, lost, clash, renamed,
                mapped, reader);
  return line;
}

std::string consequenceTable(const std::string& rows) {
  return "\nFormat          Lost     Clash   Renamed    Mapped    Reader\n" + rows +
         "(entries each format loses, makes clash, renames, only upper-cases, or\n"
         " records as they are for a reader to trip on)\n";
}

}  // namespace e2e
