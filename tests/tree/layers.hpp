#pragma once
// The layers of src/: each folder's README names the folders its files may
// include on one line, "May include: a, b, c" (or "May include: nothing of
// ours"). forbidden_includes lists every quoted include of a folder's files
// that its README does not allow.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lumband::testing {

namespace fs = std::filesystem;

// Folder -> folders it may include; a folder whose README lacks the line is
// missing from the map.
inline std::map<std::string, std::set<std::string>> allowed_includes(const fs::path& src) {
  std::map<std::string, std::set<std::string>> allowed;
  for (const auto& dir : fs::directory_iterator(src)) {
    if (!dir.is_directory()) continue;
    std::ifstream readme(dir.path() / "README.md");
    std::string line;
    const std::string key = "May include:";
    while (std::getline(readme, line)) {
      if (line.rfind(key, 0) != 0) continue;
      std::set<std::string>& folders = allowed[dir.path().filename().string()];
      std::stringstream items(line.substr(key.size()));
      std::string item;
      while (std::getline(items, item, ',')) {
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!item.empty() && item != "nothing of ours") folders.insert(item);
      }
      break;
    }
  }
  return allowed;
}

// "FILE:LINE includes TARGET" for every include the layers do not allow, and
// "FOLDER has no line 'May include:' in its README" for a folder without one.
inline std::vector<std::string> forbidden_includes(const fs::path& src) {
  const auto allowed = allowed_includes(src);
  std::vector<std::string> faults;
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]*)")re");
  for (const auto& dir : fs::directory_iterator(src)) {
    if (!dir.is_directory()) continue;
    const std::string folder = dir.path().filename().string();
    const auto rule = allowed.find(folder);
    if (rule == allowed.end()) {
      faults.push_back(folder + " has no line 'May include:' in its README");
      continue;
    }
    for (const auto& file : fs::recursive_directory_iterator(dir.path())) {
      const std::string ext = file.path().extension().string();
      if (ext != ".hpp" && ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(file.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        std::smatch m;
        if (!std::regex_search(line, m, include_line)) continue;
        const std::string target = m[1];
        const auto slash = target.find('/');
        const std::string to = slash == std::string::npos ? "" : target.substr(0, slash);
        // Every include of ours names its folder; its own folder is always allowed.
        if (to == folder || rule->second.count(to)) continue;
        faults.push_back(fs::relative(file.path(), src).string() + ":" + std::to_string(n) + " includes " + target);
      }
    }
  }
  return faults;
}

}  // namespace lumband::testing
