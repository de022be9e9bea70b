#pragma once
// Runs the built lumband in a fresh temporary folder and collects what it left.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace lumband::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

struct RunResult {
  int status = -1;  // exit status, or -1 when ended by a signal
  std::string out, err;
  fs::path dir;
  std::string file(const std::string& name) const { return read_file(dir / name); }
  std::vector<std::string> lines(const std::string& name) const { return split_lines(file(name)); }
  bool has(const std::string& name) const { return fs::exists(dir / name); }
};

class Workdir {
 public:
  Workdir() {
    std::string tmpl = (fs::temp_directory_path() / "lumband-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
  }
  ~Workdir() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // env: assignments put before the program, e.g. "OMP_NUM_THREADS=4";
  // args: its arguments, e.g. "--rule=normal".
  RunResult run(const std::string& exe = LUMBAND_EXE, const std::string& env = "", const std::string& args = "") const {
    const std::string cmd = "cd '" + dir_.string() + "' && " + (env.empty() ? "" : "env " + env + " ") + "'" +
                            exe + "'" + (args.empty() ? "" : " " + args) + " > .stdout 2> .stderr";
    int rc = std::system(cmd.c_str());
    RunResult r;
    r.dir = dir_;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(dir_ / ".stdout");
    r.err = read_file(dir_ / ".stderr");
    fs::remove(dir_ / ".stdout");
    fs::remove(dir_ / ".stderr");
    return r;
  }

 private:
  fs::path dir_;
};

// Every file a finished run left (the deck aside), its console, its standard
// error and its exit status.
inline std::map<std::string, std::string> everything(const RunResult& r) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(r.dir))
    if (e.path().filename() != "lumband.dat") files[e.path().filename().string()] = read_file(e.path());
  files["<stdout>"] = r.out;
  files["<stderr>"] = r.err;
  files["<status>"] = std::to_string(r.status);
  return files;
}

inline RunResult run_deck(const Workdir& w, const std::string& deck) {
  w.write("lumband.dat", deck);
  return w.run();
}

}  // namespace lumband::testing
