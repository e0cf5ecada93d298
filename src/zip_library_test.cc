#include "zip_library.h"

#include <gtest/gtest.h>

namespace zalveth {
namespace {

TEST(ZipLibrary, LoadFailuresSayWhatIsMissing) {
  auto absent = check_zip_library("libzalveth-absent.so.1");
  ASSERT_FALSE(absent.has_value());
  EXPECT_TRUE(absent.error().starts_with("cannot load libzalveth-absent.so.1: libzalveth-absent.so.1: "))
      << absent.error();

  // A library that loads but is not libzip: the first function looked up is the one named.
  auto other = check_zip_library("libc.so.6");
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().starts_with("libc.so.6 has no zip_close: ")) << other.error();
}

TEST(ZipLibrary, TheSystemLibraryHasEveryFunction) {
  auto checked = check_zip_library(ZIP_LIBRARY_NAME);
  EXPECT_TRUE(checked.has_value()) << checked.error();
  auto required = require_zip_library();
  EXPECT_TRUE(required.has_value()) << required.error().message();
}

}  // namespace
}  // namespace zalveth
