#pragma once
// Runs the built program as a child process in a given folder and tells how
// it ended: its exit status, or the signal that killed it, or that it ran past
// a time limit (then it is killed). Standard output can be sent to a file, to
// a device such as /dev/full, or left closed.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumband::fuzz {

struct ChildResult {
  bool exited = false;  // ended by exit, with status below
  int status = -1;
  int signal = 0;       // the signal that ended it, when not exited
  bool timed_out = false;
  double seconds = 0;
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The whole contents of an open file, read from its start.
inline std::string read_fd(int fd) {
  std::string out;
  char buf[65536];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// stdout_to: empty = captured into out; "-" = standard output closed;
// "|" = a pipe whose reading end is closed; anything else = a path opened
// for writing. Standard error is always
// captured into err. The captures are unnamed memory files, so nothing but
// the program's own files appears in the folder (which may be read-only).
// They are closed on exec, so runs started from several threads at once do
// not inherit each other's.
// What else a test does with the child: resource limits set in the child
// before it starts (setrlimit), and a watcher called every half millisecond
// while it runs, with its pid and the seconds since its start (to send it a
// signal, or to look at its files as they grow).
struct ChildControl {
  std::vector<std::pair<int, rlim_t>> limits;
  std::function<void(pid_t pid, double seconds)> watch;
  std::vector<std::string> args;  // the program's arguments
};

// env: NAME=value settings added to the environment the child inherits.
inline ChildResult run_child(const std::string& exe, const std::filesystem::path& dir, double limit_seconds,
                             const std::string& stdout_to = "", const std::vector<std::string>& env = {},
                             const ChildControl& control = {}) {
  // The child's environment is built before the fork: between fork and exec
  // a child of a threaded parent may only make async-signal-safe calls.
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) vars.emplace_back(*e);
  for (const std::string& v : env) vars.push_back(v);
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{exe};
  for (const std::string& a : control.args) words.push_back(a);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int out_fd = memfd_create("child-stdout", MFD_CLOEXEC);
  const int err_fd = memfd_create("child-stderr", MFD_CLOEXEC);
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("memfd_create failed");
  int pipe_fd[2] = {-1, -1};
  if (stdout_to == "|" && pipe2(pipe_fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The default action of a write on a pipe nobody reads, whatever the
    // test process itself does with the signal.
    signal(SIGPIPE, SIG_DFL);
    for (const auto& [resource, value] : control.limits) {
      const rlimit rl{value, value};
      if (setrlimit(resource, &rl) != 0) _exit(124);
    }
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (dup2(err_fd, 2) < 0) _exit(121);
    if (stdout_to == "-") {
      close(1);
    } else if (stdout_to == "|") {
      if (dup2(pipe_fd[1], 1) < 0) _exit(122);
    } else if (stdout_to.empty()) {
      if (dup2(out_fd, 1) < 0) _exit(122);
    } else {
      const int o = open(stdout_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || dup2(o, 1) < 0) _exit(122);
      close(o);
    }
    close(out_fd);
    close(err_fd);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(123);
  }
  if (pipe_fd[0] >= 0) close(pipe_fd[0]), close(pipe_fd[1]);  // the reader is gone at once
  ChildResult r;
  int ws = 0;
  for (;;) {
    const pid_t w = waitpid(pid, &ws, WNOHANG);
    if (w == pid) break;
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (control.watch) control.watch(pid, t);
    if (t > limit_seconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &ws, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r.timed_out) {
    r.exited = WIFEXITED(ws);
    if (r.exited) r.status = WEXITSTATUS(ws);
    else if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
  }
  r.out = read_fd(out_fd);
  r.err = read_fd(err_fd);
  close(out_fd);
  close(err_fd);
  return r;
}

// A fresh private folder under the system's temporary folder, removed with
// everything in it at the end of its scope.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumband-rel-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  // Empties the folder for the next run.
  void clear() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(e.path(), ec);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace lumband::fuzz
