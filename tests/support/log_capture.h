// Test helper: records what the program logs under some targets while it lives.
#pragma once

#include <spdlog/common.h>

#include <memory>
#include <string>
#include <vector>

namespace zalveth::testing {

struct LogRecord {
  spdlog::level::level_enum level;
  std::string target;
  std::string text;

  bool operator==(const LogRecord&) const = default;
};

/// Attaches a recording sink to the loggers of `targets` (at info level and above, whatever the
/// filter says) and detaches it again when it goes. Safe for records from any thread.
class LogCapture {
 public:
  explicit LogCapture(std::vector<std::string> targets = {"zalveth_installer::ui::gui"});
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  /// Just the texts, in order.
  std::vector<std::string> texts() const;
  /// The texts of records at `level`.
  std::vector<std::string> texts(spdlog::level::level_enum level) const;

 private:
  struct Sink;
  std::vector<std::string> targets_;
  std::vector<spdlog::level::level_enum> previous_levels_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace zalveth::testing
