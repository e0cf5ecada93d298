/*
 * Checks the shape of the generated names, that they are free, and that repeated calls differ.
 */
#include "temporary_name.h"

#include <gtest/gtest.h>

#include <set>

namespace zalveth {
namespace {

TEST(TemporarySiblingName, IsAHiddenFreeNameBesideTheTarget) {
  const std::filesystem::path target = std::filesystem::path(::testing::TempDir()) / "server.jar";
  std::set<std::filesystem::path> names;
  for (int i = 0; i < 200; ++i) {
    std::filesystem::path name = temporary_sibling_name(target);
    EXPECT_EQ(name.parent_path(), target.parent_path());
    const std::string file = name.filename().string();
    EXPECT_TRUE(file.starts_with(".server.jar.")) << file;
    EXPECT_EQ(file.size(), std::string(".server.jar.").size() + 8) << file;
    EXPECT_FALSE(std::filesystem::exists(name));
    names.insert(name);
  }
  // No file is created between the calls, so the names differ through their random suffix and not
  // because earlier ones were taken.
  EXPECT_EQ(names.size(), 200u);
}

}  // namespace
}  // namespace zalveth
