/*
 * Checks the launch jar by writing one into a temporary directory and reading it back with libzip.
 * The archive helpers turn a jar, from memory or from disk, into a list of owned entries, so a
 * written jar can be compared with the built-in launcher entry by entry and in order. Entry order
 * matters throughout, because the tests find the manifest and the settings by their position after
 * the copied launcher entries. The fixture supplies a fresh canonical directory per test. The
 * later tests cover what already stands in the jar's place, a missing directory and a refused
 * write, and check that failures leave nothing extra behind.
 */
#include "actions/launch_jar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <string>
#include <vector>

#include "actions/jar.h"
#include "support/process.h"

namespace zalveth::actions::server {
namespace {

namespace fs = std::filesystem;
using net::meta::LoaderType;
using zalveth::testing::TempDir;

const std::string LAUNCHER_MANIFEST_START =
    "Manifest-Version: 1.0\r\nMain-Class: net.zalvethmc.server_launcher.ServerLauncher\r\n";

// One archive entry, read in both forms: equal raw bytes show that an entry was copied as it was,
// while content is what a reader of the jar gets.
struct Entry {
  std::string name;
  zip_uint16_t method;
  zip_uint32_t crc;
  std::string raw;      // the stored (compressed) bytes
  std::string content;  // decompressed, CRC checked
  std::tm local_time;   // libzip turns the DOS fields into local time
  zip_uint8_t opsys;
  // For a Unix entry the upper 16 bits hold the file mode.
  zip_uint32_t attributes;
};

std::vector<Entry> read_entries(zip_t* archive) {
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    EXPECT_EQ(zip_stat_index(archive, index, 0, &stat), 0);
    // The name is copied into the entry here, because stat.name points into memory the archive
    // owns.
    Entry entry{stat.name, stat.comp_method, stat.crc, {}, {}, {}, 0, 0};
    // Converting back in the same time zone gives the date and time fields as stored in the zip,
    // so the expectations do not depend on the machine's zone.
    localtime_r(&stat.mtime, &entry.local_time);
    zip_file_get_external_attributes(archive, index, 0, &entry.opsys, &entry.attributes);
    // Two passes over the same entry: with ZIP_FL_COMPRESSED libzip hands out the stored bytes
    // untouched, and with no flags it decompresses them.
    for (zip_flags_t flags : {ZIP_FL_COMPRESSED, zip_flags_t{0}}) {
      std::string& out = flags ? entry.raw : entry.content;
      zip_file_t* file = zip_fopen_index(archive, index, flags);
      EXPECT_NE(file, nullptr) << entry.name;
      char buffer[4096];
      for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
      zip_fclose(file);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Entry> read_archive(std::string_view data) {
  zip_error_t error;
  // The 0 tells libzip not to free the buffer, so the data must outlive the archive. The entries
  // own their strings and may be kept after both are gone.
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  EXPECT_NE(archive, nullptr);
  std::vector<Entry> entries = read_entries(archive);
  // Closes the archive without writing; the source goes with it, since the opened archive has
  // taken it over.
  zip_discard(archive);
  return entries;
}

std::vector<Entry> read_archive(const fs::path& path) {
  std::optional<std::string> data = zalveth::testing::read_file(path);
  EXPECT_TRUE(data) << path;
  // The explicit string_view picks the overload for data; a plain std::string converts to a path
  // just as well, and the call would be ambiguous. The temporary string lives until the call
  // returns, which is long enough.
  return read_archive(std::string_view(data.value_or("")));
}

// Expects midnight on the given day of 1980, the first year a DOS date can express. tm_year counts
// from 1900, hence 80, and tm_mon from zero, hence the + 1.
void expect_dos_time(const Entry& entry, int month, int day) {
  EXPECT_EQ(entry.local_time.tm_year, 80) << entry.name;
  EXPECT_EQ(entry.local_time.tm_mon + 1, month) << entry.name;
  EXPECT_EQ(entry.local_time.tm_mday, day) << entry.name;
  // None of the three parts is negative, so the sum is 0 just when all of them are.
  EXPECT_EQ(entry.local_time.tm_hour * 3600 + entry.local_time.tm_min * 60 + entry.local_time.tm_sec, 0)
      << entry.name;
}

// Undoes the manifest's line wrapping: a line break followed by one space continues the line
// before, so removing those three characters joins "ab\r\n cd" into "abcd". A break without the
// space ends an attribute and stays.
std::string unwrap(std::string text) {
  for (std::size_t at; (at = text.find("\r\n ")) != std::string::npos;) text.erase(at, 3);
  return text;
}

class LaunchJarTest : public ::testing::Test {
 protected:
  // write_launch_jar expects a canonical server directory, and the temporary path may lead through
  // a symbolic link.
  LaunchJarTest() : dir(fs::canonical(temp.path())) {}

  fs::path library(const std::string& relative) const { return dir / "libraries" / relative; }

  // Must stay declared before dir, which is initialized from it.
  TempDir temp;
  fs::path dir;
};

TEST_F(LaunchJarTest, FabricJarHoldsTheLauncherTheManifestAndTheSettings) {
  const fs::path kuvet = library("net/zalvethmc/kuvet/kuvet-1.0.0.jar");
  // Completion order, not list order: the Kuvet jar finished second here.
  const std::vector<fs::path> jars = {
      library("org/ow2/asm/asm/9.6/asm-9.6.jar"),
      kuvet,
      library("bad-\xff-name/x.jar"),
      library("net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar"),
      library("net/fabricmc/sponge-mixin/0.13.3+mixin.0.8.5/sponge-mixin-0.13.3+mixin.0.8.5.jar"),
  };
  const std::vector<std::string> jvm_args = {"-Dfoo=bar", "-Xss4M"};
  // The jar files named here are not created: their paths alone go into the launch jar.
  ASSERT_TRUE(write_launch_jar(dir, LoaderType::Fabric, kuvet, jars,
                               "net.fabricmc.loader.impl.launch.server.FabricServerLauncher",
                               "net.minecraft.server.Main", jvm_args, "1.20.1"));

  const fs::path jar = dir / "fabric-server-launch.jar";
  std::vector<Entry> launcher = read_archive(SERVER_LAUNCHER_JAR);
  std::vector<Entry> written = read_archive(jar);
  ASSERT_EQ(launcher[1].name, "META-INF/MANIFEST.MF");
  // The launcher's own manifest is not copied but replaced by a new one behind the copied entries.
  // With it gone from the list, index i means the same entry in both archives.
  launcher.erase(launcher.begin() + 1);
  ASSERT_EQ(written.size(), launcher.size() + 3);

  for (std::size_t i = 0; i < launcher.size(); ++i) {
    const Entry& copy = written[i];
    EXPECT_EQ(copy.name, launcher[i].name);
    EXPECT_EQ(copy.method, ZIP_CM_DEFLATE) << copy.name;
    EXPECT_EQ(copy.crc, launcher[i].crc) << copy.name;
    // Equal compressed bytes, not just equal content, show that the entry was taken over without
    // being compressed anew.
    EXPECT_EQ(copy.raw, launcher[i].raw) << copy.name;
    EXPECT_EQ(copy.content, launcher[i].content) << copy.name;
    EXPECT_EQ(copy.opsys, launcher[i].opsys) << copy.name;
    EXPECT_EQ(copy.attributes, launcher[i].attributes) << copy.name;
    expect_dos_time(copy, 2, 1);
  }

  const Entry* added = &written[launcher.size()];
  EXPECT_EQ(added[0].name, "META-INF/MANIFEST.MF");
  EXPECT_EQ(added[1].name, "zalveth-args.json");
  EXPECT_EQ(added[2].name, "fabric-server-launch.properties");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(added[i].method, ZIP_CM_DEFLATE) << added[i].name;
    EXPECT_EQ(added[i].opsys, ZIP_OPSYS_UNIX) << added[i].name;
    // 0100644 is a regular file with mode rw-r--r--; shifted into the upper half it reads
    // 0x81A40000.
    EXPECT_EQ(added[i].attributes, 0100644u << 16) << added[i].name;
    expect_dos_time(added[i], 1, 1);
  }

  const std::string& manifest = added[0].content;
  // Four of the five jars appear, in the given order: the one whose path holds the byte 0xff,
  // which is not valid UTF-8, is left out without failing the call.
  const std::string class_path =
      "Class-Path: libraries/org/ow2/asm/asm/9.6/asm-9.6.jar libraries/net/zalvethmc/kuvet/kuvet-1.0.0.jar "
      "libraries/net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar "
      "libraries/net/fabricmc/sponge-mixin/0.13.3+mixin.0.8.5/sponge-mixin-0.13.3+mixin.0.8.5.jar\r\n";
  EXPECT_EQ(unwrap(manifest), LAUNCHER_MANIFEST_START + class_path + "Minecraft-Version: 1.20.1\r\r\n");
  ASSERT_TRUE(manifest.ends_with("\r\nMinecraft-Version: 1.20.1\r\r\n"));
  // Every physical line of the wrapped Class-Path holds at most 72 characters (all ASCII here).
  std::size_t start = LAUNCHER_MANIFEST_START.size();
  std::size_t lines = 0;
  // The length leaves out the line break but includes the space that begins a continuation line.
  for (std::size_t end; (end = manifest.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines) {
    EXPECT_LE(end - start, 72u) << manifest.substr(start, end - start);
  }
  // Unwrapped there would be two lines, Class-Path and Minecraft-Version; more than three means
  // that Class-Path was really split.
  EXPECT_GT(lines, 3u);

  // The "main_class" setting carries launch_class, the loader's class; the game's main class goes
  // into the properties entry instead. The Kuvet jar is named relative to the server directory.
  EXPECT_EQ(added[1].content,
            "{\"kuvet_jar\":\"libraries/net/zalvethmc/kuvet/kuvet-1.0.0.jar\","
            "\"main_class\":\"net.fabricmc.loader.impl.launch.server.FabricServerLauncher\","
            "\"jvm_args\":[\"-Dfoo=bar\",\"-Xss4M\"]}");
  EXPECT_EQ(added[2].content, "launch.mainClass=net.minecraft.server.Main\n");

  EXPECT_EQ(read_jar_manifest_attribute(jar, "Minecraft-Version"), "1.20.1");
  EXPECT_EQ(read_jar_manifest_attribute(jar, "Main-Class"), "net.zalvethmc.server_launcher.ServerLauncher");
}

TEST_F(LaunchJarTest, QuiltJarReplacesItsOwnAndLeavesTheFabricOne) {
  const fs::path server = dir / "server";
  fs::create_directories(server);
  zalveth::testing::write_file(server / "fabric-server-launch.jar", "the other loader's jar");
  zalveth::testing::write_file(server / "quilt-server-launch.jar", "an old launch jar");
  // The old jar's mode goes with it: the new one is a new file, as any file the installation writes.
  fs::permissions(server / "quilt-server-launch.jar", fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path kuvet = server / "libraries/net/zalvethmc/kuvet/kuvet-2.0.jar";
  const std::vector<fs::path> jars = {kuvet};
  ASSERT_TRUE(write_launch_jar(server, LoaderType::Quilt, kuvet, jars,
                               "org.quiltmc.loader.impl.launch.server.Launcher", "", {}, "23w13a_or_b"));

  EXPECT_EQ(zalveth::testing::read_file(server / "fabric-server-launch.jar"), "the other loader's jar");
  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the expected mode is 0666 & ~022 = 0644, not the old jar's 0500.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(server / "quilt-server-launch.jar").permissions(),
            static_cast<fs::perms>(0666 & ~mask));
  std::vector<Entry> written = read_archive(server / "quilt-server-launch.jar");
  std::vector<Entry> launcher = read_archive(SERVER_LAUNCHER_JAR);
  // The launcher's manifest is still counted here: one entry less for it, two more for the new
  // manifest and the arguments. Quilt gets no properties entry.
  ASSERT_EQ(written.size(), launcher.size() + 1);
  const Entry& manifest = written[written.size() - 2];
  const Entry& args = written.back();
  // No unwrapping is needed: the Class-Path line has 12 + 43 = 55 characters, below the limit of
  // 72.
  EXPECT_EQ(manifest.content, LAUNCHER_MANIFEST_START +
                                  "Class-Path: libraries/net/zalvethmc/kuvet/kuvet-2.0.jar\r\n"
                                  "Minecraft-Version: 23w13a_or_b\r\r\n");
  EXPECT_EQ(args.name, "zalveth-args.json");
  EXPECT_EQ(args.content,
            "{\"kuvet_jar\":\"libraries/net/zalvethmc/kuvet/kuvet-2.0.jar\","
            "\"main_class\":\"org.quiltmc.loader.impl.launch.server.Launcher\",\"jvm_args\":[]}");
}

// Neither "a" nor "b" exists beforehand, so the call has to create the whole chain of directories.
TEST_F(LaunchJarTest, CreatesAMissingServerDirectory) {
  const fs::path server = dir / "a" / "b";
  const fs::path kuvet = server / "libraries/net/zalvethmc/kuvet/kuvet-2.0.jar";
  const std::vector<fs::path> jars = {kuvet};
  ASSERT_TRUE(write_launch_jar(server, LoaderType::Fabric, kuvet, jars, "L", "M", {}, "1.0"));
  EXPECT_EQ(read_jar_manifest_attribute(server / "fabric-server-launch.jar", "Class-Path"),
            "libraries/net/zalvethmc/kuvet/kuvet-2.0.jar");
}

TEST_F(LaunchJarTest, AnEmptyDirectoryInTheJarsPlaceIsReplacedAFullOneIsNot) {
  const fs::path server = dir / "server";
  const fs::path kuvet = server / "libraries/net/zalvethmc/kuvet/kuvet-2.0.jar";
  const std::vector<fs::path> jars = {kuvet};
  fs::create_directories(server / "fabric-server-launch.jar");
  ASSERT_TRUE(write_launch_jar(server, LoaderType::Fabric, kuvet, jars, "L", "M", {}, "1.0"));
  EXPECT_EQ(read_jar_manifest_attribute(server / "fabric-server-launch.jar", "Minecraft-Version"), "1.0");

  fs::create_directories(server / "quilt-server-launch.jar" / "kept");
  auto refused = write_launch_jar(server, LoaderType::Quilt, kuvet, jars, "L", "M", {}, "1.0");
  ASSERT_FALSE(refused);
  // 39 is ENOTEMPTY on Linux, the error for removing a directory that still holds something.
  EXPECT_EQ(refused.error().message(), "Directory not empty (os error 39)");
  EXPECT_TRUE(fs::is_directory(server / "quilt-server-launch.jar" / "kept"));
  // The Fabric jar and the Quilt directory; a third entry would be a temporary file left by the
  // refused write.
  EXPECT_EQ(std::distance(fs::directory_iterator(server), fs::directory_iterator()), 2);
}

// The directory refuses new files (to anybody but root): the reason is the system's, and the old
// jar stays.
TEST_F(LaunchJarTest, ADirectoryThatRefusesTheJarFailsWithTheSystemsReason) {
  const fs::path server = dir / "server";
  fs::create_directories(server);
  zalveth::testing::write_file(server / "fabric-server-launch.jar", "an old launch jar");
  // The unprivileged user must be able to pass through the parent, so that the refusal comes from
  // the server directory itself.
  fs::permissions(dir, fs::perms::all);
  // Readable and searchable but not writable: the old jar can be seen, yet no file can be created
  // or renamed here.
  fs::permissions(server, static_cast<fs::perms>(0555));
  const fs::path kuvet = server / "libraries/net/zalvethmc/kuvet/kuvet-2.0.jar";
  const std::vector<fs::path> jars = {kuvet};
  std::string message = zalveth::testing::as_unprivileged_user([&] {
    auto written = write_launch_jar(server, LoaderType::Fabric, kuvet, jars, "L", "M", {}, "1.0");
    // Success yields an empty string, which cannot match the expected message.
    return written ? std::string() : written.error().message();
  });
  // Without write permission the old jar could not be deleted when the temporary directory is
  // cleared.
  fs::permissions(server, fs::perms::owner_all);

  EXPECT_EQ(message, "Permission denied (os error 13)");
  EXPECT_EQ(zalveth::testing::read_file(server / "fabric-server-launch.jar"), "an old launch jar");
  EXPECT_EQ(std::distance(fs::directory_iterator(server), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zalveth::actions::server
