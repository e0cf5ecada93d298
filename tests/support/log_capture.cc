/*
 * Records log messages by adding one shared sink to several spdlog loggers. The constructor lowers
 * the loggers' levels where needed and remembers the old ones; the destructor takes the sink out
 * and puts the levels back. Readers get copies made under a lock, so logging may go on meanwhile.
 */
#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <mutex>

#include "log/log.h"

namespace zalveth::testing {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<LogRecord> records;
  // Readers do not hold the base class's mutex, so the list has its own.
  mutable std::mutex records_mutex;

  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(records_mutex);
    // Copies the strings, because the message's views are valid only during this call.
    records.push_back({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                       std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

LogCapture::LogCapture(std::vector<std::string> targets)
    : targets_(std::move(targets)), sink_(std::make_shared<Sink>()) {
  for (const auto& target : targets_) {
    spdlog::logger& logger = log::logger(target);
    previous_levels_.push_back(logger.level());
    // Lower levels let more through: warn becomes info, while debug stays debug.
    logger.set_level(std::min(logger.level(), spdlog::level::info));
    logger.sinks().push_back(sink_);
  }
}

LogCapture::~LogCapture() {
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    spdlog::logger& logger = log::logger(targets_[i]);
    // Removes just this capture's sink by pointer; the logger's other sinks stay.
    std::erase(logger.sinks(), std::static_pointer_cast<spdlog::sinks::sink>(sink_));
    logger.set_level(previous_levels_[i]);
  }
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(sink_->records_mutex);
  return sink_->records;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (const auto& record : records()) out.push_back(record.text);
  return out;
}

std::vector<std::string> LogCapture::texts(spdlog::level::level_enum level) const {
  std::vector<std::string> out;
  for (const auto& record : records()) {
    if (record.level == level) out.push_back(record.text);
  }
  return out;
}

}  // namespace zalveth::testing
