// Logging: one spdlog logger per target on one shared standard-error sink, filtered by
// ZALVETH_LOG (default "zalveth_installer=info") and coloured per ZALVETH_LOG_STYLE.
#pragma once

#include <spdlog/spdlog.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zalveth::log {

// Thread safety: `logger` and the loggers it returns are safe from any thread (the table of
// loggers is protected by a mutex in log.cc; spdlog's loggers and the shared sink lock
// themselves). The parsing functions keep no state.

inline constexpr std::string_view DEFAULT_FILTER = "zalveth_installer=info";
inline constexpr std::string_view MAIN_TARGET = "zalveth_installer";

/// One directive of a filter: a target (empty for all) and a level.
struct Directive {
  std::string target;
  spdlog::level::level_enum level;
};

/// Parses "target=level,level,...". Unknown levels are skipped.
std::vector<Directive> parse_filter(std::string_view text);

/// The level at which `target` logs under `directives`: the most specific directive whose target
/// is the target itself or one of its parents (`a` matches `a::b`); off when none matches.
spdlog::level::level_enum level_for(const std::vector<Directive>& directives, std::string_view target);

/// Installs the process logger from the environment. Call once, before any record.
void init();

/// The logger of `target`, made on first use with the filter's level for it.
spdlog::logger& logger(std::string_view target = MAIN_TARGET);

}  // namespace zalveth::log
