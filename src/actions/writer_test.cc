/*
 * Runs the directory and zip writers against a temporary directory in each test and checks what
 * they leave on disk and which errors they return. Zip entries are written out at the finish, so
 * tests that inspect an archive first end the writer's scope or reset it. The result is then read
 * back by read_archive and, for header fields, by read_central_directory. The last two tests make
 * the finish fail, once through the destructor and once through a direct call.
 */
#include "actions/writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/zip_reading.h"

namespace zalveth::actions::mmc_pack {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using ReadEntry = zalveth::testing::ZipEntry;
constexpr auto read_archive = zalveth::testing::read_zip;

// Central-directory fields the zip library does not show, read from the archive's own bytes.
struct RawEntry {
  std::string name;
  // local_flags comes from the entry's local header and the other numbers from its
  // central-directory record, so both copies of the flag word can be checked.
  std::uint16_t flags, time, date, extra_length, comment_length, local_flags;
};

// Finds the end record at a fixed distance from the end of the file, follows it to the first
// central-directory record and walks the records from there. The file must hold at least the 22
// bytes of an end record, because the offsets are not checked against its size.
std::vector<RawEntry> read_central_directory(const fs::path& path) {
  std::string bytes = testing::read_file(path).value();
  // Zip numbers are little-endian, so the bytes 21 00 give 0x0021. The casts keep a byte above
  // 0x7f from being sign-extended into the high half.
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return std::uint32_t{u16(at)} | std::uint32_t{u16(at + 2)} << 16; };
  std::size_t end = bytes.size() - 22;  // no archive comment
  EXPECT_EQ(u32(end), 0x06054b50u);
  std::vector<RawEntry> entries;
  // The end record holds the directory's offset at byte 16 and the number of entries at byte 10.
  std::size_t at = u32(end + 16);
  for (int i = 0; i < u16(end + 10); ++i) {
    EXPECT_EQ(u32(at), 0x02014b50u);
    std::uint16_t name_length = u16(at + 28);
    // The record points back to the entry's local header, where the flags are 6 bytes in.
    std::size_t local = u32(at + 42);
    entries.push_back({bytes.substr(at + 46, name_length), u16(at + 8), u16(at + 12), u16(at + 14),
                       u16(at + 30), u16(at + 32), u16(local + 6)});
    // A record is 46 fixed bytes followed by three variable parts. For "instance.cfg" with no
    // extra field or comment the next one starts 46 + 12 = 58 bytes on.
    at += 46 + name_length + u16(at + 30) + u16(at + 32);
  }
  return entries;
}

TEST(WriterNames, EscapingNamesAreRefusedBeforeAnythingIsWritten) {
  TempDir temp;
  fs::path base = temp.path() / "instance";
  fs::create_directory(base);
  DirectoryWriter directory(base);
  auto zip = ZipArchiveWriter::open(temp.path() / "pack.zip");
  ASSERT_TRUE(zip.has_value()) << zip.error().message();
  Writer* writers[] = {&directory, zip->get()};

  // The explicit length keeps the NUL inside the string. "patches//" is refused even as a
  // directory, because dropping one final slash still leaves an empty component, and "" is itself
  // one empty component.
  const std::string names[] = {"/etc/passwd",
                               "..",
                               "../up",
                               "patches/../../up",
                               "patches/..",
                               "a\\b",
                               std::string("a\0b", 3),
                               "patches//etc.json",
                               "patches//",
                               ""};
  for (Writer* writer : writers) {
    for (const std::string& name : names) {
      for (bool as_file : {true, false}) {
        // Ten names, two writers and two calls make 40 refusals, and each message must quote the
        // name in full, including an embedded NUL.
        auto result = as_file ? writer->write_file(name, "x") : writer->create_dir(name);
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_NE(result.error().message().find("\"" + name + "\""), std::string::npos)
            << result.error().message();
      }
    }
  }
  EXPECT_TRUE(fs::is_empty(base));
  // Resetting destroys the writer and so finishes it. With no entry accepted, a bare end record is
  // written, and that must still read as an archive.
  zip->reset();
  EXPECT_TRUE(read_archive(temp.path() / "pack.zip").empty());

  // Dots that are not a whole ".." component are ordinary names.
  DirectoryWriter plain(temp.path());
  // "x/..." needs its parent first, since write_file creates no directories.
  ASSERT_TRUE(plain.create_dir("x"));
  for (const char* name : {"..hidden", "a..b", "x/...", "./here"}) {
    EXPECT_TRUE(plain.write_file(name, "ok").has_value()) << name;
  }
}

TEST(DirectoryWriterTest, WritesFilesAndDirectoriesUnderTheBase) {
  TempDir temp;
  DirectoryWriter writer(temp.path());

  // "patches" does not exist yet, so the system's own error has to come back.
  auto early = writer.write_file("patches/a.json", "{}");
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().message(), "No such file or directory (os error 2)");

  ASSERT_TRUE(writer.write_file("instance.cfg", "first"));
  ASSERT_TRUE(writer.write_file("instance.cfg", "second"));
  ASSERT_TRUE(writer.write_file("empty", ""));
  ASSERT_TRUE(writer.create_dir("patches"));
  // Creating an existing directory succeeds, and one slash at the end makes no difference.
  ASSERT_TRUE(writer.create_dir("patches/"));
  ASSERT_TRUE(writer.create_dir("deep/er/still"));
  // A NUL and a byte that is not UTF-8 show that contents are stored by length and are not treated
  // as text.
  ASSERT_TRUE(writer.write_file("patches/a.json", std::string("\0\xff", 2)));

  EXPECT_EQ(testing::read_file(temp.path() / "instance.cfg"), "second");
  EXPECT_EQ(fs::file_size(temp.path() / "empty"), 0u);
  EXPECT_EQ(testing::read_file(temp.path() / "patches/a.json"), std::string("\0\xff", 2));
  EXPECT_TRUE(fs::is_directory(temp.path() / "deep/er/still"));

  // A regular file stands where a parent directory is needed. The check accepts any system error
  // number here.
  auto over_file = writer.create_dir("instance.cfg/sub");
  ASSERT_FALSE(over_file.has_value());
  EXPECT_NE(over_file.error().message().find("(os error"), std::string::npos) << over_file.error().message();
}

TEST(ZipArchiveWriterTest, EntriesCarryTheFixedOptions) {
  TempDir temp;
  fs::path path = temp.path() / "pack.zip";
  // One repeated byte, so that the compression check at the end has a wide margin.
  const std::string icon(70000, '\x89');
  {
    auto writer = ZipArchiveWriter::open(path);
    ASSERT_TRUE(writer.has_value()) << writer.error().message();
    ASSERT_TRUE((*writer)->write_file("instance.cfg", "name=Pack\n"));
    ASSERT_TRUE((*writer)->write_file("zalveth.png", icon));
    ASSERT_TRUE((*writer)->create_dir("patches"));
    ASSERT_TRUE((*writer)->create_dir("libs/"));
    ASSERT_TRUE((*writer)->write_file("patches/empty.json", ""));
    ASSERT_TRUE((*writer)->write_file("patches/Ünïcode.json", "{}"));
    // Nothing reaches the target before the finish.
    EXPECT_EQ(fs::file_size(path), 0u);
  }

  struct Expected {
    const char* name;
    std::string data;
    bool directory;
  };
  // Listed in the order of the calls. Both directories end in one slash: "patches" gains it and
  // "libs/" keeps its own.
  const Expected expected[] = {{"instance.cfg", "name=Pack\n", false},
                               {"zalveth.png", icon, false},
                               {"patches/", "", true},
                               {"libs/", "", true},
                               {"patches/empty.json", "", false},
                               {"patches/Ünïcode.json", "{}", false}};
  auto entries = read_archive(path);
  auto raw = read_central_directory(path);
  // The sizes must match before the loop, which uses one index for all three lists.
  ASSERT_EQ(entries.size(), std::size(expected));
  ASSERT_EQ(raw.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Expected& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(entries[i].name, want.name);
    EXPECT_EQ(raw[i].name, want.name);
    EXPECT_EQ(entries[i].data, want.data);
    EXPECT_EQ(entries[i].method, want.directory ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
    EXPECT_EQ(entries[i].opsys, ZIP_OPSYS_UNIX);
    // The Unix mode sits in the upper 16 bits: 0100644 is 0x81a4, so a file carries 0x81a40000.
    EXPECT_EQ(entries[i].attributes, (want.directory ? 040755u : 0100644u) << 16);
    // A DOS date packs years since 1980, month and day: month 1 shifted left by 5, plus day 1,
    // gives 0x21.
    EXPECT_EQ(raw[i].date, 0x0021);
    EXPECT_EQ(raw[i].time, 0);
    EXPECT_EQ(raw[i].extra_length, 0);
    EXPECT_EQ(raw[i].comment_length, 0);
    bool ascii = std::ranges::all_of(std::string_view(want.name), [](char c) { return (c & 0x80) == 0; });
    // Bit 0x0800 marks a name as UTF-8. It is expected just for names with a byte outside ASCII,
    // here "patches/Ünïcode.json", and must agree in both headers.
    EXPECT_EQ((raw[i].flags & 0x0800) != 0, !ascii);
    EXPECT_EQ((raw[i].local_flags & 0x0800) != 0, !ascii);
  }
  // Level 6 really compresses: a repetitive icon shrinks far below its size.
  EXPECT_LT(fs::file_size(path), 10000u);

  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // finished archive must have mode 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(ZipArchiveWriterTest, DuplicateNamesAreRefusedAndTheArchiveStillFinishes) {
  TempDir temp;
  fs::path path = temp.path() / "pack.zip";
  {
    auto writer = ZipArchiveWriter::open(path);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE((*writer)->write_file("patches/a.json", "first"));
    // The refused entry must not disturb the first: the archive read back below still holds
    // "first".
    auto again = (*writer)->write_file("patches/a.json", "second");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "Cannot add \"patches/a.json\" to the archive: File already exists");

    ASSERT_TRUE((*writer)->create_dir("patches"));
    // Both spellings become the entry "patches/", so they collide although the arguments differ.
    auto dir_again = (*writer)->create_dir("patches/");
    ASSERT_FALSE(dir_again.has_value());
    EXPECT_EQ(dir_again.error().message(), "Cannot add \"patches/\" to the archive: File already exists");
  }
  auto entries = read_archive(path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "patches/a.json");
  EXPECT_EQ(entries[0].data, "first");
  EXPECT_EQ(entries[1].name, "patches/");
}

TEST(ZipArchiveWriterTest, ReplacesAnExistingFileWithOnlyThisRunsEntries) {
  TempDir temp;
  fs::path path = temp.path() / "pack.zip";
  {
    auto old = ZipArchiveWriter::open(path);
    ASSERT_TRUE(old.has_value());
    ASSERT_TRUE((*old)->write_file("old.txt", "old"));
  }
  ASSERT_EQ(read_archive(path).size(), 1u);
  {
    auto writer = ZipArchiveWriter::open(path);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE((*writer)->write_file("new.txt", "new"));
  }
  auto entries = read_archive(path);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "new.txt");

  // Not an archive at all: removed just the same.
  testing::write_file(path, "not a zip");
  // The writer is a temporary that dies at the end of this statement, which finishes an empty
  // archive over the old file.
  ASSERT_TRUE(ZipArchiveWriter::open(path).has_value());
  EXPECT_TRUE(read_archive(path).empty());
}

TEST(ZipArchiveWriterTest, OpeningFailsWithTheSystemError) {
  TempDir temp;
  // The existence test fails and counts as no file, so this error comes from the attempt to create
  // the target.
  auto missing = ZipArchiveWriter::open(temp.path() / "no/such/dir/pack.zip");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

  fs::create_directories(temp.path() / "full/dir");
  // Here the target exists, but a directory cannot be unlinked, so opening stops before anything
  // is created.
  auto directory = ZipArchiveWriter::open(temp.path() / "full");
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().message(), "Is a directory (os error 21)");
}

TEST(ZipArchiveWriterTest, AFailedFinishIsReportedOnStandardErrorAndLeavesNoArchive) {
  TempDir temp;
  fs::path dir = temp.path() / "out";
  fs::create_directory(dir);
  auto writer = ZipArchiveWriter::open(dir / "pack.zip");
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE((*writer)->write_file("instance.cfg", "x"));
  // The library needs this directory for its temporary file, so removing it makes the finish fail.
  fs::remove_all(dir);

  ::testing::internal::CaptureStderr();
  // A destructor cannot return an error, hence the line on standard error. Capturing has to start
  // before this call.
  writer->reset();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("Failed to finish the zip archive " + (dir / "pack.zip").string() + ": "))
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(err.ends_with("\n"));
  EXPECT_FALSE(fs::exists(dir));
}

// The entries reach the disk only at the finish, so its failure (a full disk, a directory gone)
// must come back to the installation rather than only to standard error.
TEST(ZipArchiveWriterTest, AnExplicitFinishReturnsItsFailure) {
  TempDir temp;
  fs::path dir = temp.path() / "out";
  fs::create_directory(dir);
  auto writer = ZipArchiveWriter::open(dir / "pack.zip");
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE((*writer)->write_file("instance.cfg", "x"));
  fs::remove_all(dir);

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE((*writer)->finish().has_value());
  // The failed finish already let go of the archive, so the destructor finds nothing to finish and
  // must not report the failure again.
  writer->reset();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zalveth::actions::mmc_pack
