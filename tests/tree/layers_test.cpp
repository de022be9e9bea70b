// The tree keeps its layers: no file includes a folder its folder's README
// does not allow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "layers.hpp"

namespace lumband::testing {
namespace {

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}

TEST(Layers, EveryIncludeOfTheTreeIsAllowed) {
  const fs::path src = fs::path(LUMBAND_SOURCE_DIR) / "src";
  const auto faults = forbidden_includes(src);
  EXPECT_TRUE(faults.empty()) << joined(faults);
  // The ground floor includes nothing of ours, the top may include all.
  const auto allowed = allowed_includes(src);
  ASSERT_TRUE(allowed.count("linalg") && allowed.count("run"));
  EXPECT_TRUE(allowed.at("linalg").empty());
  EXPECT_EQ(allowed.at("run").size(), allowed.size() - 1);
}

// A small tree with one upward include, one include without a folder and a
// folder without its line: each is reported, the allowed include is not.
TEST(Layers, AnUpwardIncludeIsReported) {
  const fs::path root = fs::temp_directory_path() / ("lumband-layers-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&](const fs::path& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  };
  write("low/README.md", "# low\n\nMay include: nothing of ours\n");
  write("high/README.md", "# high\n\nMay include: low\n");
  write("low/a.cpp", "#include \"low/a.hpp\"\n#include <vector>\n  #  include \"high/b.hpp\"\n");
  write("high/b.cpp", "#include \"low/a.hpp\"\n#include \"b.hpp\"\n");
  write("loose/README.md", "# no rule here\n");
  const auto faults = forbidden_includes(root);
  std::set<std::string> got(faults.begin(), faults.end());
  const std::set<std::string> expected = {"low/a.cpp:3 includes high/b.hpp", "high/b.cpp:2 includes b.hpp",
                                          "loose has no line 'May include:' in its README"};
  EXPECT_EQ(got, expected) << joined(faults);
  fs::remove_all(root);
}

}  // namespace
}  // namespace lumband::testing
