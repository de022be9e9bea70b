// The JSON writer on a state set by hand: the values other writers add (group
// velocity, density of states) land where the schema puts them, reals are
// written in their shortest round-trip text and keep their decimal point, a
// value that is not finite is null, and a velocity beyond the bands is a
// programming error.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "results/json_file.hpp"

namespace lumband {
namespace {

namespace fs = std::filesystem;

class JsonWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "lumband-json-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    dir_ = tmpl;
    deck_.npw = 9;
    deck_.factor = 1.0;
    st_.deck = deck_;
    st_.dirlattice = {1.0, 0.0, 0.0, 1.0, 1.0};
    // A path of three points, two bands.
    path_.nktot = 3;
    for (int ik = 1; ik <= 3; ++ik) {
      path_.kx[ik] = 0.5 * (ik - 1);
      path_.kpath[ik] = 0.5 * (ik - 1);
      st_.band(ik, 1) = 0.1 * ik;
      st_.band(ik, 2) = 0.5 + 0.1 * ik;
    }
    // 0.1 + 0.2 is not 0.3 in binary: its shortest text has 17 digits.
    st_.band(1, 2) = 0.1 + 0.2;
    st_.band(2, 2) = std::numeric_limits<double>::quiet_NaN();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string text(JsonFile& f) {
    f.write(true);
    std::ifstream in(f.name());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // A run of one pass and one kz value.
  std::unique_ptr<JsonFile> file() {
    auto f = std::make_unique<JsonFile>((dir_ / "run.json").string());
    f->set_up({&deck_, &length_, &eps_, FourierRule::inverse, nullptr}, st_);
    f->begin_pass(st_, path_, 0, std::nullopt, "lumband.out", {{"Γ", 1}, {"X", 3}});
    f->add_kz(st_, path_, 0, 2, 9, 0.0, FieldMapValues{});
    return f;
  }

  fs::path dir_;
  Deck deck_;
  Length length_;
  Eps eps_;
  ModelState st_{StateSizes{9, 9, 0, false, false, false}};
  Path path_;
};

TEST_F(JsonWriter, TakesTheValuesOfFurtherWriters) {
  auto file_ = file();
  JsonFile& f = *file_;
  const double v[] = {0.25, -0.5};
  f.add_group_velocity(0, 2, 3, v);
  const double freq[] = {0.0, 0.5, 1.0}, dos[] = {0.0, 2.0, 1.5};
  f.set_dos(0, freq, dos);
  // Beyond the bands, the points or the kz values added: the writer's fault.
  EXPECT_THROW(f.set_dos(1, freq, dos), std::logic_error);
  EXPECT_THROW(f.add_group_velocity(0, 3, 1, v), std::logic_error);
  EXPECT_THROW(f.add_group_velocity(0, 1, 4, v), std::logic_error);
  EXPECT_THROW(f.add_group_velocity(1, 1, 1, v), std::logic_error);
  const auto j = nlohmann::json::parse(text(f));
  // A pass once written takes no more values.
  EXPECT_THROW(f.set_dos(0, freq, dos), std::logic_error);
  const auto& kz = j.at("passes")[0].at("kz")[0];
  ASSERT_EQ(kz.at("group_velocity").size(), 2u);
  EXPECT_EQ(kz.at("group_velocity")[1][2], nlohmann::json::array({0.25, -0.5}));
  EXPECT_TRUE(kz.at("group_velocity")[0][0].is_null());
  EXPECT_TRUE(kz.at("group_velocity")[1][1].is_null());
  EXPECT_EQ(kz.at("dos").at("density"), nlohmann::json::array({0.0, 2.0, 1.5}));
  EXPECT_EQ(kz.at("dos").at("frequency").size(), 3u);
}

TEST_F(JsonWriter, WritesRealsInTheirShortestExactText) {
  auto file_ = file();
  JsonFile& f = *file_;
  const std::string t = text(f);
  // Band 2 of the three points: 0.1 + 0.2 in full, NaN as null, 0.8 as itself.
  EXPECT_NE(t.find("[0.30000000000000004, null, 0.8]"), std::string::npos) << t;
  // A real that is an integer keeps its decimal point, a count does not.
  EXPECT_NE(t.find("\"factor\": 1.0,"), std::string::npos);
  EXPECT_NE(t.find("\"npw\": 9,"), std::string::npos);
  const auto j = nlohmann::json::parse(t);
  EXPECT_EQ(j.at("passes")[0].at("kz")[0].at("bands")[1][0].get<double>(), 0.1 + 0.2);
  EXPECT_FALSE(fs::exists(f.name() + ".tmp"));
}

}  // namespace
}  // namespace lumband
