/*
 * Hands out one spdlog logger per target, all writing through one shared stderr sink. The filter
 * text is parsed into directives, and a logger's level is worked out from them once, when it is
 * first requested. Directives, sink and logger table live in a single mutex-guarded state, which
 * init() refills from the environment.
 */
#include "log/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "text.h"

namespace zalveth::log {

namespace {

// spdlog's level names are compiled in lower case; the lines show "INFO " and the like.
class UpperLevelFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    // Indexed by spdlog's numeric level, trace = 0 to off = 6, so the order must match that enum;
    // critical (5) also prints as ERROR. Equal widths keep the columns aligned.
    static constexpr std::string_view names[] = {"TRACE", "DEBUG", "INFO ", "WARN ",
                                                 "ERROR", "ERROR", "OFF  "};
    std::string_view name = names[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

// The process's loggers: one instance, built on first use.
struct State {
  // State below is protected by mutex.
  std::mutex mutex;
  // Starts with the default filter so that a logger requested before init() still gets a sensible
  // level.
  std::vector<Directive> directives = parse_filter(DEFAULT_FILTER);
  // Null until init() or the first logger() call creates it.
  std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> sink;
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

State& state() {
  static State s;
  return s;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  const std::string lower = ascii_lower(text);
  if (lower == "trace") return spdlog::level::trace;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "info") return spdlog::level::info;
  if (lower == "warn") return spdlog::level::warn;
  if (lower == "error") return spdlog::level::err;
  if (lower == "off") return spdlog::level::off;
  return std::nullopt;
}

std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> make_sink() {
  spdlog::color_mode mode = spdlog::color_mode::automatic;
  if (const char* style = std::getenv("ZALVETH_LOG_STYLE")) {
    std::string_view value = style;
    if (value == "always") mode = spdlog::color_mode::always;
    if (value == "never") mode = spdlog::color_mode::never;
  }
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  // UTC is required because the pattern below ends the time with a literal Z.
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The flag must be added before set_pattern, which compiles the pattern and looks up custom
  // flags as it goes. The %^ and %$ marks limit the colour to the level name.
  formatter->add_flag<UpperLevelFlag>('*').set_pattern("[%Y-%m-%dT%H:%M:%SZ %^%*%$ %n] %v");
  sink->set_formatter(std::move(formatter));
  return sink;
}

}  // namespace

// For example, "info, net=debug" gives {"", info} and {"net", debug}, in the order written, which
// level_for uses to break ties.
std::vector<Directive> parse_filter(std::string_view text) {
  std::vector<Directive> out;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      // A bare word is a level for everything, or else a target at every level.
      if (auto level = parse_level(item)) {
        out.push_back({"", *level});
      } else {
        out.push_back({std::string(item), spdlog::level::trace});
      }
    } else if (auto level = parse_level(item.substr(eq + 1))) {
      out.push_back({std::string(item.substr(0, eq)), *level});
    }
  }
  return out;
}

spdlog::level::level_enum level_for(const std::vector<Directive>& directives, std::string_view target) {
  const Directive* best = nullptr;
  for (const Directive& d : directives) {
    bool matches = d.target.empty() || target == d.target ||
                   (target.starts_with(d.target) && target.substr(d.target.size()).starts_with("::"));
    // The longest matching target wins, and >= lets the later of two equal ones override. With
    // "info,a=warn,a::b=debug", a::b::c gets debug, a::x gets warn and ab gets info, since a
    // prefix counts only when "::" follows it.
    if (matches && (best == nullptr || d.target.size() >= best->target.size())) best = &d;
  }
  return best ? best->level : spdlog::level::off;
}

void init() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const char* filter = std::getenv("ZALVETH_LOG");
  // An unset variable means the default filter, but one set to an empty string yields no
  // directives and so turns every target off.
  s.directives = parse_filter(filter ? std::string_view(filter) : DEFAULT_FILTER);
  s.sink = make_sink();
  // The table owns the loggers, so references obtained before this point must not be used
  // afterwards.
  s.loggers.clear();
}

spdlog::logger& logger(std::string_view target) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.loggers.find(std::string(target));
  if (it != s.loggers.end()) return *it->second;
  if (!s.sink) s.sink = make_sink();
  auto made = std::make_shared<spdlog::logger>(std::string(target), s.sink);
  made->set_level(level_for(s.directives, target));
  made->flush_on(spdlog::level::trace);
  // The map holds pointers, so the returned reference survives later insertions and rehashing.
  return *s.loggers.emplace(std::string(target), std::move(made)).first->second;
}

}  // namespace zalveth::log
