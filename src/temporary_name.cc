#include "temporary_name.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace zalveth {

namespace {

std::string random_suffix() {
  static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uint8_t bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without randomness the process id keeps the names of two processes apart and a count the
    // names of one process.
    static std::atomic<std::uint32_t> calls = 0;
    std::uint64_t seed = (static_cast<std::uint64_t>(::getpid()) << 24) ^ calls++;
    for (std::uint8_t& byte : bytes) {
      byte = static_cast<std::uint8_t>(seed % (sizeof LETTERS - 1));
      seed /= sizeof LETTERS - 1;
    }
  }
  std::string suffix;
  for (std::uint8_t byte : bytes) suffix += LETTERS[byte % (sizeof LETTERS - 1)];
  return suffix;
}

}  // namespace

std::filesystem::path temporary_sibling_name(const std::filesystem::path& target) {
  while (true) {
    std::filesystem::path candidate =
        target.parent_path() / ("." + target.filename().string() + "." + random_suffix());
    struct stat info;
    if (::lstat(candidate.c_str(), &info) != 0) return candidate;
  }
}

}  // namespace zalveth
