// Whole runs and the signals and terminals around them: signals the caller
// left ignored, a second signal in a long stage, a signal while the pool
// solves the first points of a pass, a FIFO as an output file, and the
// progress line on a pseudo-terminal in the foreground and the background.
// Every wait is bounded; the only bounds on time are generous ones that
// catch a run that does not end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deck_text.hpp"
#include "fuzz/child_run.hpp"

namespace lumband::signals {
namespace {

namespace fs = std::filesystem;
using fuzz::slurp;
using fuzz::TempDir;
using testing::DeckText;

using Clock = std::chrono::steady_clock;
constexpr double limit = 120;  // seconds: only catches a run that does not end

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

int count_of(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
  return n;
}

// The CPU time (user and system) a running process has used so far.
double cpu_seconds_of(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // Fields 3 ... 15 after the command: utime and stime are the last two.
  for (int i = 3; i <= 15 && in >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Whether the process has a handler for sig (its caught mask in /proc).
bool catches(pid_t pid, int sig) {
  std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

struct Ended {
  bool exited = false;
  int status = -1;     // the exit status, when exited
  int signal = 0;      // the signal that ended it, when not
  bool stopped = false;  // stopped (job control) instead of running on: killed then
  bool timed_out = false;
  double cpu = 0;      // its CPU time, from its rusage
  std::string err;     // its standard error (when not a terminal)
  std::string tty;     // what the terminal received (runs on a terminal)
};

// How a child starts: its environment, the signals it inherits as ignored,
// its standard output (a file in its folder), and a watcher called every
// millisecond with its pid while it runs.
struct Start {
  std::vector<std::string> env;
  std::vector<int> ignored;
  std::string stdout_name = "console.log";
  std::function<void(pid_t)> watch;
  double limit_seconds = limit;
};

std::vector<std::string> environment_with(const std::vector<std::string>& env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) vars.emplace_back(*e);
  for (const std::string& v : env) vars.push_back(v);
  return vars;
}

[[noreturn]] void exec_lumband(std::vector<std::string>& vars) {
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(LUMBAND_EXE), nullptr};
  execve(LUMBAND_EXE, argv, envp.data());
  _exit(123);
}

// Runs lumband in dir with standard error captured.
Ended run(const fs::path& dir, const Start& s) {
  std::vector<std::string> vars = environment_with(s.env);
  const int err_fd = memfd_create("stderr", MFD_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    for (int sig : s.ignored) signal(sig, SIG_IGN);
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int o = open(s.stdout_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || dup2(o, 1) < 0 || dup2(err_fd, 2) < 0) _exit(121);
    exec_lumband(vars);
  }
  Ended e;
  const Clock::time_point t0 = Clock::now();
  int ws = 0;
  rusage ru{};
  for (;;) {
    if (wait4(pid, &ws, WNOHANG, &ru) == pid) break;
    if (s.watch) s.watch(pid);
    if (since(t0) > s.limit_seconds) {
      kill(pid, SIGKILL);
      wait4(pid, &ws, 0, &ru);
      e.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  e.exited = !e.timed_out && WIFEXITED(ws);
  if (e.exited) e.status = WEXITSTATUS(ws);
  if (!e.timed_out && WIFSIGNALED(ws)) e.signal = WTERMSIG(ws);
  e.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  e.err = fuzz::read_fd(err_fd);
  close(err_fd);
  return e;
}

// The console of a run so far.
std::string console(const fs::path& dir) { return slurp(dir / "console.log"); }

// A run of a few seconds on one thread: 301 points of a TE problem of order 300.
std::string slow_deck() { return DeckText().set(4, "0 -1").set(6, "100").set(7, "300").str(); }

// The largest order: a coupled problem of order 2000, whose set-up and each
// point take a good fraction of a second on one core.
std::string order_2000_deck(const std::string& nk) {
  return DeckText().set(4, "-1 -1").set(6, nk).set(7, "1000").str();
}

// ------------------------------------------------------------------ signals --

// The shell's and nohup's convention: a signal ignored at the start stays
// ignored (nohup lumband &, the background job of a script), and the run
// ends as if it had not come; the other stop signals still stop it.
TEST(Signals, ASignalIgnoredAtTheStartStaysIgnored) {
  struct Case {
    int ignored;
    const char* threads;
  } cases[] = {{SIGHUP, "1"}, {SIGINT, "4"}, {SIGHUP, "15"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("SIG") + sigabbrev_np(c.ignored) + " on " + c.threads + " threads");
    TempDir dir;
    dir.write("lumband.dat", slow_deck());
    int sent = 0;
    Start s;
    s.env = {std::string("OMP_NUM_THREADS=") + c.threads};
    s.ignored = {c.ignored};
    s.watch = [&](pid_t pid) {
      // Sent three times over the run, not only once.
      if (sent < 3 && count_lines(console(dir.path())) >= 6 + 20 * sent) {
        kill(pid, c.ignored);
        ++sent;
      }
    };
    const Ended e = run(dir.path(), s);
    ASSERT_GE(sent, 1) << "the run ended before it was signalled";
    EXPECT_TRUE(e.exited && e.status == 0) << "signal " << e.signal << ": " << e.err;
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(count_lines(slurp(dir.path() / "lumband_ll.out")), 301);
  }
  {
    // SIGHUP ignored, SIGTERM still stops the run with its line.
    TempDir dir;
    dir.write("lumband.dat", slow_deck());
    bool sent = false;
    Start s;
    s.env = {"OMP_NUM_THREADS=1"};
    s.ignored = {SIGHUP};
    s.watch = [&](pid_t pid) {
      if (!sent && count_lines(console(dir.path())) >= 6) {
        kill(pid, SIGHUP);
        kill(pid, SIGTERM);
        sent = true;
      }
    };
    const Ended e = run(dir.path(), s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(e.signal, SIGTERM);
    EXPECT_EQ(e.err, " stopped by signal SIGTERM\n");
  }
}

// The first signal is taken at the next safe point; a run deep in a long
// stage (an eigenproblem of order 2000) is ended at once by a second one,
// of the same kind or another, by its default action and without the line.
TEST(Signals, ASecondSignalEndsALongStageAtOnce) {
  struct Case {
    int first, second;
    const char* threads;
  } cases[] = {{SIGINT, SIGINT, "1"}, {SIGTERM, SIGINT, "4"}, {SIGHUP, SIGHUP, "15"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("SIG") + sigabbrev_np(c.first) + ", SIG" + sigabbrev_np(c.second) + " on " + c.threads +
                 " threads");
    TempDir dir;
    dir.write("lumband.dat", order_2000_deck("10"));
    int step = 0;
    Clock::time_point points_at, first_at, second_at;
    Start s;
    s.env = {std::string("OMP_NUM_THREADS=") + c.threads};
    s.watch = [&](pid_t pid) {
      if (step == 0 && console(dir.path()).find(" ends inversion") != std::string::npos) {
        points_at = Clock::now();
        step = 1;
      } else if (step == 1 && since(points_at) > 0.1) {
        // The first points of order 2000 are well under way: the first
        // signal waits for them, on the calling thread or in the pool.
        kill(pid, c.first);
        first_at = Clock::now();
        step = 2;
      } else if (step == 2 && (!catches(pid, c.second) || since(first_at) > 5)) {
        // Its handler ran (and gave the stop signals back their default
        // action) or never will.
        kill(pid, c.second);
        second_at = Clock::now();
        step = 3;
      }
    };
    const Ended e = run(dir.path(), s);
    ASSERT_EQ(step, 3) << "the run ended before it was signalled twice: " << e.err;
    EXPECT_LT(std::chrono::duration<double>(second_at - first_at).count(), 5) << "the handler did not run";
    EXPECT_EQ(e.signal, c.second);
    EXPECT_EQ(e.err, "") << "the run was waited for until its next point";
    EXPECT_LT(since(second_at), 20);
  }
}

// On several threads the pool solves the first points of a pass while the
// calling thread waits for the first: a signal there ends the wait, and the
// run stops once the points in hand are done, without the rest of the
// pool's window (the whole pass here). Measured as CPU time, which load
// does not change: the stop costs far less than the first pass did.
TEST(Signals, ASignalAtTheStartOfAPassIsNotKeptWaitingByThePool) {
  struct Case {
    const char* threads;
    const char* nk;  // 3 nk + 1 points, no more than the pool's window of 4 threads + 16
  } cases[] = {{"2", "7"}, {"4", "10"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.threads) + " threads");
    TempDir dir;
    // Two passes of a scan, coupled problems of order 1400.
    dir.write("lumband.dat", DeckText().set(4, "-1 -1").set(6, c.nk).set(7, "700").set(12, "1 0.2 0.25 1").str());
    double pass_start = -1, pass_cpu = -1, signal_cpu = -1;
    Clock::time_point sent_at;
    Start s;
    s.env = {std::string("OMP_NUM_THREADS=") + c.threads};
    s.watch = [&](pid_t pid) {
      if (signal_cpu >= 0) return;
      const int n = count_of(console(dir.path()), " ends inversion");
      if (n >= 1 && pass_start < 0) pass_start = cpu_seconds_of(pid);
      if (n >= 2) {
        // The second pass's points are handed to the pool now.
        signal_cpu = cpu_seconds_of(pid);
        pass_cpu = signal_cpu - pass_start;
        kill(pid, SIGINT);
        sent_at = Clock::now();
      }
    };
    const Ended e = run(dir.path(), s);
    ASSERT_GE(signal_cpu, 0) << "the run ended before its second pass";
    EXPECT_EQ(e.signal, SIGINT);
    EXPECT_EQ(e.err, " stopped by signal SIGINT\n");
    EXPECT_LT(since(sent_at), 20);
    // Correct: the points that had started, some T/(3 nk + 1) of a pass;
    // a wait for the first point to be done takes the whole window first.
    EXPECT_LT(e.cpu - signal_cpu, 0.5 * pass_cpu) << "the pass took " << pass_cpu << " s of CPU";
  }
}

// ---------------------------------------------------------- a FIFO as a file --

// A FIFO in place of an output file (a user's pipe to a plotter): with a
// reader, whenever it comes, it takes the records of the file; without one,
// the run waits for it, and a signal ends the wait as it ends any run.
TEST(Fifo, AnOutputFifoTakesItsRecordsAndASignalEndsTheWaitForItsReader) {
  TempDir plain;
  plain.write("lumband.dat", DeckText().str());
  ASSERT_EQ(run(plain.path(), {}).status, 0);
  const std::string gvec = slurp(plain.path() / "lumband_gvec.out");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    TempDir dir;
    dir.write("lumband.dat", DeckText().str());
    ASSERT_EQ(mkfifo((dir.path() / "lumband_gvec.out").c_str(), 0644), 0);
    Clock::time_point t0 = Clock::now(), sent_at;
    bool sent = false;
    Start s;
    s.limit_seconds = 30;
    s.watch = [&](pid_t pid) {
      if (!sent && since(t0) > 0.5) {
        kill(pid, sig);
        sent = true;
        sent_at = Clock::now();
      }
    };
    const Ended e = run(dir.path(), s);
    ASSERT_TRUE(sent);
    EXPECT_FALSE(e.timed_out) << "the run went on waiting for a reader";
    EXPECT_EQ(e.signal, sig);
    EXPECT_EQ(e.err, std::string(" stopped by signal SIG") + sigabbrev_np(sig) + "\n");
    EXPECT_LT(since(sent_at), 20);
    EXPECT_TRUE(fs::exists(dir.path() / "lumband.out"));
  }
  {
    // The reader comes half a second after the run started waiting for it.
    TempDir dir;
    dir.write("lumband.dat", DeckText().str());
    const fs::path fifo = dir.path() / "lumband_gvec.out";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const Clock::time_point t0 = Clock::now();
    int reader = -1;
    std::string got;
    Start s;
    s.watch = [&](pid_t) {
      if (reader < 0 && since(t0) > 0.5) reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      char buf[4096];
      for (ssize_t n; reader >= 0 && (n = read(reader, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    };
    const Ended e = run(dir.path(), s);
    ASSERT_GE(reader, 0);
    char buf[4096];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(reader);
    EXPECT_TRUE(e.exited && e.status == 0) << e.err;
    EXPECT_EQ(got, gvec);
    EXPECT_EQ(slurp(dir.path() / "lumband.out"), slurp(plain.path() / "lumband.out"));
  }
}

// ------------------------------------------------------- on a pseudo-terminal --

enum class Job { foreground, background };

struct Terminal {
  Job job = Job::foreground;
  bool tostop = false;
  int columns = 150;
  bool console_too = false;  // standard output on the terminal as well
  std::vector<std::string> env;
};

// Runs lumband with standard error on a new pseudo-terminal that is the
// controlling terminal of its session, as a job of its own: in the
// terminal's foreground, or in the background as after "lumband &". A job
// stopped for terminal output is reported (stopped) and killed.
Ended run_on_terminal(const fs::path& dir, const Terminal& t) {
  std::vector<std::string> vars = environment_with(t.env);
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 40;
  ws.ws_col = static_cast<unsigned short>(t.columns);
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  termios tio{};
  tcgetattr(slave, &tio);
  if (t.tostop) tio.c_lflag |= TOSTOP;
  tcsetattr(slave, TCSANOW, &tio);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const pid_t leader = fork();
  if (leader == 0) {
    // The session of the terminal, as a login shell would hold it.
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(119);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      if (t.job == Job::foreground) {
        // From the background, tcsetpgrp needs SIGTTOU held off.
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(slave, getpgrp());
        signal(SIGTTOU, SIG_DFL);
      }
      if (chdir(dir.c_str()) != 0) _exit(120);
      if (!t.console_too) {
        const int o = open("console.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || dup2(o, 1) < 0) _exit(121);
        close(o);
      } else if (dup2(slave, 1) < 0) {
        _exit(121);
      }
      if (dup2(slave, 2) < 0) _exit(122);
      close(slave);
      exec_lumband(vars);
    }
    setpgid(job, job);
    int st = 0;
    if (waitpid(job, &st, WUNTRACED) != job) _exit(118);
    if (WIFSTOPPED(st)) {
      kill(job, SIGKILL);
      waitpid(job, &st, 0);
      _exit(100);
    }
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 64 + WTERMSIG(st));
  }
  close(slave);
  Ended e;
  const Clock::time_point t0 = Clock::now();
  int ws_status = 0;
  auto drain = [&] {
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) e.tty.append(buf, static_cast<std::size_t>(n));
  };
  for (;;) {
    pollfd p{master, POLLIN, 0};
    poll(&p, 1, 5);
    drain();
    if (waitpid(leader, &ws_status, WNOHANG) == leader) break;
    if (since(t0) > limit) {
      // The job first: it is in a process group of its own.
      const std::string task = "/proc/" + std::to_string(leader) + "/task/" + std::to_string(leader);
      std::istringstream children(slurp(task + "/children"));
      for (pid_t job; children >> job;) kill(job, SIGKILL);
      kill(leader, SIGKILL);
      waitpid(leader, &ws_status, 0);
      e.timed_out = true;
      break;
    }
  }
  drain();
  close(master);
  if (!e.timed_out && WIFEXITED(ws_status)) {
    const int code = WEXITSTATUS(ws_status);
    e.stopped = code == 100;
    e.exited = code < 64;
    if (e.exited) e.status = code;
    if (code >= 64 && code < 100) e.signal = code - 64;
  }
  return e;
}

bool have_pseudo_terminals() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  close(master);
  close(slave);
  return true;
}

// The texts the progress line was drawn with ("\r TEXT\033[K").
std::vector<std::string> drawn(const std::string& tty) {
  std::vector<std::string> texts;
  for (std::size_t i = tty.find("\r pass "); i != std::string::npos; i = tty.find("\r pass ", i + 1)) {
    const std::size_t end = tty.find("\033[K", i);
    texts.push_back(tty.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
  }
  return texts;
}

// In the foreground the line is there; sent to the background, the run
// draws nothing: with stty tostop it does not stop (Stopped (tty output))
// at its first update, and without it does not write over the prompt.
TEST(Terminal, TheProgressLineOnlyInTheForeground) {
  if (!have_pseudo_terminals()) GTEST_SKIP() << "no pseudo-terminal to be had (openpty)";
  const std::string deck = DeckText().set(6, "20").set(7, "200").str();
  struct Case {
    const char* name;
    Job job;
    bool tostop;
    bool line;
  } cases[] = {
      {"foreground", Job::foreground, false, true},
      {"foreground, tostop", Job::foreground, true, true},
      {"background", Job::background, false, false},
      {"background, tostop", Job::background, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("lumband.dat", deck);
    Terminal t;
    t.job = c.job;
    t.tostop = c.tostop;
    t.env = {"OMP_NUM_THREADS=2"};
    const Ended e = run_on_terminal(dir.path(), t);
    ASSERT_FALSE(e.timed_out);
    EXPECT_FALSE(e.stopped) << "stopped for terminal output";
    EXPECT_TRUE(e.exited && e.status == 0) << e.signal;
    EXPECT_EQ(!drawn(e.tty).empty(), c.line) << e.tty;
    if (!c.line) {
      EXPECT_EQ(e.tty, "");
    }
    EXPECT_EQ(count_lines(slurp(dir.path() / "lumband_ll.out")), 61);
  }
}

// With standard output on the same terminal every console line starts at
// the left margin, never after progress text, and no drawing of the line is
// wider than the terminal, so that it never wraps onto rows it leaves behind.
TEST(Terminal, ConsoleLinesAndTheProgressLineShareTheTerminal) {
  if (!have_pseudo_terminals()) GTEST_SKIP() << "no pseudo-terminal to be had (openpty)";
  // A scan of two passes: its console lines come between the points, after
  // them and between the passes.
  const std::string deck = DeckText().set(6, "20").set(7, "200").set(12, "1 0.1 0.2 1").str();
  TempDir plain;
  plain.write("lumband.dat", deck);
  ASSERT_EQ(run(plain.path(), {}).status, 0);
  std::vector<std::string> expected;
  {
    std::istringstream in(console(plain.path()));
    for (std::string line; std::getline(in, line);) expected.push_back(line);
  }
  for (int columns : {150, 60, 30}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    TempDir dir;
    dir.write("lumband.dat", deck);
    Terminal t;
    t.columns = columns;
    t.console_too = true;
    t.env = {"OMP_NUM_THREADS=1"};
    const Ended e = run_on_terminal(dir.path(), t);
    ASSERT_TRUE(e.exited && e.status == 0) << e.signal;
    const std::vector<std::string> texts = drawn(e.tty);
    EXPECT_GT(texts.size(), 2u) << e.tty;
    for (const std::string& text : texts) EXPECT_LT(text.size(), static_cast<std::size_t>(columns)) << text;
    // The terminal turns each "\n" into "\r\n". What a row shows is what
    // follows the last erase of the progress line ("\r\033[K") on it: the
    // console line, with no progress text before it.
    std::vector<std::string> rows;
    std::string row;
    for (std::size_t i = 0; i < e.tty.size(); ++i) {
      if (e.tty.compare(i, 2, "\r\n") == 0) {
        rows.push_back(row);
        row.clear();
        ++i;
      } else {
        row += e.tty[i];
      }
    }
    ASSERT_EQ(rows.size(), expected.size()) << e.tty;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::size_t erase = rows[i].rfind("\r\033[K");
      EXPECT_EQ(erase == std::string::npos ? rows[i] : rows[i].substr(erase + 4), expected[i]) << "row " << i;
    }
  }
}

// Until the first point is done the line says so; the time left then comes
// from the points, not from a set-up that took as long as a hundred of them.
TEST(Terminal, TheLineSaysSettingUpUntilTheFirstPoint) {
  if (!have_pseudo_terminals()) GTEST_SKIP() << "no pseudo-terminal to be had (openpty)";
  TempDir dir;
  dir.write("lumband.dat", DeckText().set(6, "20").set(7, "200").str());
  Terminal t;
  t.env = {"OMP_NUM_THREADS=1"};
  const Ended e = run_on_terminal(dir.path(), t);
  ASSERT_TRUE(e.exited && e.status == 0);
  const std::vector<std::string> texts = drawn(e.tty);
  ASSERT_GE(texts.size(), 2u) << e.tty;
  EXPECT_EQ(texts.front().rfind(" pass 1/1  setting up  0:0", 0), 0u) << texts.front();
  EXPECT_EQ(texts[1].rfind(" pass 1/1  kz 1/1  point 1/61  ", 0), 0u) << texts[1];
}

}  // namespace
}  // namespace lumband::signals
