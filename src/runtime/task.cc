#include "runtime/task.h"

namespace zalveth::runtime {

namespace {

// Each thread's own: set by the task running on it.
thread_local std::stop_token current_token;

}  // namespace

std::stop_token current_stop_token() { return current_token; }

namespace detail {

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("task failed: ") + e.what();
  } catch (...) {
    return "task failed with an unknown exception";
  }
}

StopTokenScope::StopTokenScope(std::stop_token token) : previous_(std::move(current_token)) {
  current_token = std::move(token);
}

StopTokenScope::~StopTokenScope() { current_token = std::move(previous_); }

}  // namespace detail

}  // namespace zalveth::runtime
