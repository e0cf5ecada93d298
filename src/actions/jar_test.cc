/*
 * Checks the path building, line wrapping and manifest lookup of the jar helpers, mostly through
 * tables of inputs and expected results. The manifest tests work on real archives: write_zip
 * builds a jar in a temporary directory, and the lookup then opens it by path. Failures are
 * compared by their full message, which shows at which stage the lookup stopped, so a change of
 * wording in the error layer breaks these tests too.
 */
#include "actions/jar.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace zalveth::actions::server {
namespace {

namespace fs = std::filesystem;
using zalveth::testing::TempDir;

// Writes a zip with the given entries; stored entries keep their bytes visible in the file.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
               bool stored = false) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // A failed ASSERT returns from this helper only; the calling test goes on and meets a missing or
  // incomplete jar.
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : entries) {
    // The source refers to the caller's bytes without copying them, and libzip reads them in
    // zip_close, so the entries must stay alive and unchanged until then. The final 0 keeps libzip
    // from freeing them.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
    ASSERT_GE(index, 0);
    zip_set_file_compression(archive, index, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

TEST(SplitArtifact, BuildsTheRepositoryPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"net.fabricmc:fabric-loader:0.16.0", "net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar"},
      {"org.example.tools:util:2.1", "org/example/tools/util/2.1/util-2.1.jar"},
      // Only the group's dots become separators; a fourth part stays in the version.
      {"g:a.b:1.0-rc.2", "g/a.b/1.0-rc.2/a.b-1.0-rc.2.jar"},
      {"g:a:v:c", "g/a/v:c/a-v:c.jar"},
  };
  for (const auto& [coordinate, path] : cases) {
    Result<std::string> result = split_artifact(coordinate);
    // Stops the test here on a refusal, since the next line dereferences the result.
    ASSERT_TRUE(result) << coordinate << ": " << result.error().message();
    EXPECT_EQ(*result, path);
  }
}

TEST(SplitArtifact, RefusesCoordinatesThatAreIncompleteOrLeaveTheRepository) {
  // The list covers a missing part, dot components, slashes in each part, an empty group and a
  // group with a leading dot. The last string is given its length of 7, because a plain literal
  // would end at the NUL and become "g:a", which is refused for having too few parts instead.
  const std::string cases[] = {
      "net.fabricmc", "g:a",     "g:..:1",  "g:a:..", "g:.:1",  "g:a:.",  "/g:a:1",
      "g/h:a:1",      "g:a/b:1", "g:a:1/2", ":a:1",   ".g:a:1", "..:a:1", std::string("g:a\0b:1", 7),
  };
  for (const std::string& coordinate : cases) {
    Result<std::string> result = split_artifact(coordinate);
    EXPECT_FALSE(result) << coordinate << " gave " << result.value_or("");
  }
  EXPECT_EQ(split_artifact("g:a").error().message(),
            "Invalid Maven coordinate \"g:a\": expected group:artifact:version");
  // This coordinate has both colons, so it passes the count of parts and is refused for the NUL in
  // its artifact. The message shows that byte as an escape.
  EXPECT_EQ(split_artifact(std::string("g:a\0:1", 6)).error().message(),
            "Maven coordinate \"g:a\\u{0}:1\" does not name a path inside the repository");
}

TEST(WrapManifestLine, BreaksAfterEvery72Characters) {
  const std::string a71(71, 'a');
  const std::string a72(72, 'a');
  const std::string e_acute = "\xc3\xa9";  // two bytes, one character
  // 72 characters in 144 bytes: a wrap that counted bytes would break this line halfway.
  std::string wide72;
  for (int i = 0; i < 72; ++i) wide72 += e_acute;
  // The lengths sit on both sides of the limit. In a72 + a71 the first break leaves the count at 1
  // for the space, so the 71 characters after it reach 72 and cause a second break. The last case
  // has 71 two-byte characters and one of four bytes, so the break falls just before the x.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {a71, a71},
      {a72, a72 + "\r\n "},
      {a72 + "b", a72 + "\r\n b"},
      {a72 + a71, a72 + "\r\n " + a71 + "\r\n "},
      {wide72, wide72 + "\r\n "},
      {wide72.substr(2) + "\xf0\x9f\x98\x80x", wide72.substr(2) + "\xf0\x9f\x98\x80\r\n x"},
  };
  for (const auto& [line, wrapped] : cases) EXPECT_EQ(wrap_manifest_line(line), wrapped) << line;
}

TEST(ReadJarManifestAttribute, FindsTheFirstMatchingLine) {
  struct Case {
    std::string manifest;
    std::string attribute;
    std::optional<std::string> value;  // nullopt: not found
  };
  // A match needs the exact case and the space after the colon, and a header with nothing behind
  // it yields an empty value, not an error. In the case with a vertical tab, the trim takes the
  // form feed and spaces after it but stops at the tab itself, which stays in the value.
  const Case cases[] = {
      {"Manifest-Version: 1.0\r\nMain-Class: a.B\r\n\r\n", "Main-Class", "a.B"},
      {"Manifest-Version: 1.0\r\nMinecraft-Version: 1.20.1\r\r\n", "Minecraft-Version", "1.20.1"},
      {"Main-Class:a.B\r\n", "Main-Class", std::nullopt},
      {"main-class: a.B\r\n", "Main-Class", std::nullopt},
      {"Main-Class: \r\n", "Main-Class", ""},
      {"Manifest-Version: 1.0\r\n\r\nName: x/\r\nMain-Class: in.Section\r\n", "Main-Class", "in.Section"},
      {"Class-Path: first\r\n second\r\n", "Class-Path", "first"},
      {"A: 1\r\nA: 2\r\n", "A", "1"},
      {"A: \t v\x0b \f\r\n", "A", "v\x0b"},
      {"A: no line end", "A", "no line end"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Each case reuses this path; write_zip truncates, so nothing of the previous manifest
    // remains.
    fs::path jar = dir.path() / "test.jar";
    write_zip(jar, {{"META-INF/MANIFEST.MF", c.manifest}});
    Result<std::string> result = read_jar_manifest_attribute(jar, c.attribute);
    // An expected empty string still counts as a value here; only nullopt asks for the error.
    if (c.value) {
      ASSERT_TRUE(result) << c.manifest << ": " << result.error().message();
      EXPECT_EQ(*result, *c.value) << c.manifest;
    } else {
      ASSERT_FALSE(result) << c.manifest;
      EXPECT_EQ(result.error().message(), "Couldn't find '" + c.attribute + "' attribute in jar manifest!");
    }
  }
}

TEST(ReadJarManifestAttribute, ReportsUnreadableJars) {
  TempDir dir;
  const fs::path missing = dir.path() / "missing.jar";
  EXPECT_EQ(read_jar_manifest_attribute(missing, "Main-Class").error().message(),
            "No such file or directory (os error 2)");

  const fs::path not_zip = dir.path() / "not.jar";
  zalveth::testing::write_file(not_zip, "this is not a zip archive, just some text");
  EXPECT_EQ(read_jar_manifest_attribute(not_zip, "Main-Class").error().message(), "Not a zip archive");

  // The entry name must match exactly; without it the zip layer's error, not "not found".
  const fs::path no_manifest = dir.path() / "no-manifest.jar";
  write_zip(no_manifest, {{"meta-inf/manifest.mf", "Main-Class: a.B\r\n"}});
  EXPECT_EQ(read_jar_manifest_attribute(no_manifest, "Main-Class").error().message(),
            "No such file: META-INF/MANIFEST.MF");

  const fs::path corrupt = dir.path() / "corrupt.jar";
  write_zip(corrupt, {{"META-INF/MANIFEST.MF", "Main-Class: a.B\r\n"}}, /*stored=*/true);
  std::string bytes = *zalveth::testing::read_file(corrupt);
  // The entry is stored uncompressed, so its text can be found in the raw file. Changing one byte
  // keeps every size and offset right, which leaves the checksum as the only thing that no longer
  // agrees.
  bytes[bytes.find("a.B")] = 'x';
  zalveth::testing::write_file(corrupt, bytes);
  EXPECT_EQ(read_jar_manifest_attribute(corrupt, "Main-Class").error().message(),
            "CRC error: META-INF/MANIFEST.MF");

  const fs::path latin1 = dir.path() / "latin1.jar";
  // The byte 0xE9 opens a three-byte sequence in UTF-8, and the CR after it cannot continue one.
  // The attribute itself is present, so this also shows that the encoding is checked before the
  // search.
  write_zip(latin1, {{"META-INF/MANIFEST.MF", "Main-Class: caf\xe9\r\n"}});
  EXPECT_EQ(read_jar_manifest_attribute(latin1, "Main-Class").error().message(),
            "META-INF/MANIFEST.MF is not valid UTF-8");
}

}  // namespace
}  // namespace zalveth::actions::server
