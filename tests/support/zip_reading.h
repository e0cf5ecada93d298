// Test helper: a zip archive read back entry by entry, with the options a reader sees.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace zalveth::testing {

struct ZipEntry {
  std::string name;
  std::string data;  // decompressed
  std::uint16_t method = 0;
  std::uint8_t opsys = 0;
  std::uint32_t attributes = 0;  // external attributes (Unix mode in the high 16 bits)
  std::tm modified{};            // as the zip library reads the MS-DOS time: local time
};

/// Every entry in archive order; a test failure (and nothing) when the archive does not open.
std::vector<ZipEntry> read_zip(const std::filesystem::path& path);

}  // namespace zalveth::testing
