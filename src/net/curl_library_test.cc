#include "net/curl_library.h"

#include <gtest/gtest.h>

namespace zalveth::net {
namespace {

TEST(CurlLibrary, LoadFailuresSayWhatIsMissing) {
  auto absent = load_curl_library("libzalveth-absent.so.1");
  ASSERT_FALSE(absent.has_value());
  EXPECT_TRUE(absent.error().starts_with("cannot load libzalveth-absent.so.1: libzalveth-absent.so.1: "))
      << absent.error();

  // A library that loads but is not libcurl: the first function looked up is the one named.
  auto other = load_curl_library("libc.so.6");
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().starts_with("libc.so.6 has no curl_global_init: ")) << other.error();
}

TEST(CurlLibrary, TheSystemLibraryHasEveryFunction) {
  const auto& library = curl_library();
  ASSERT_TRUE(library.has_value()) << library.error();
  EXPECT_EQ(&library, &curl_library());
}

}  // namespace
}  // namespace zalveth::net
