/*
 * Turns the command line into a `Command`, or into texts and an exit status, and then carries it
 * out. `run` calls `parse_arguments`, which builds a `Table` of CLI11 commands whose options write
 * into value structs in that same table, and returns a copy of the chosen struct. Help, version
 * and usage errors leave the parser as exceptions and become a `ParserExit`, which `run` prints
 * before it ends the process. One `HelpFormatter` serves the whole table and keys its extra help
 * data by the addresses of commands and options.
 */
#include "ui/cli/cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "fd_io.h"
#include "text.h"
#include "ui/cli/install.h"
#include "ui/cli/listings.h"
#include "ui/locations.h"
#include "utf8.h"
#include "version.h"

namespace zalveth::ui::cli {

namespace {

constexpr std::string_view ERROR_LINE_PREFIX = "Error while running Zalveth Installer CLI: ";
constexpr std::string_view GEN_HELP = "The Intermediary Generation (Pindrel)";
constexpr std::string_view LOADER_TYPE_HELP = "Loader type to use";

// Thrown from a `--help` flag or the `help` subcommand; carries the command whose full help is
// wanted. CLI11's own help flag gives the short help.
struct LongHelpRequest {
  // Points into the table, which `parse_arguments` declares outside its `try` block, so it is
  // still alive in the handler.
  const CLI::App* command;
};

// CLI11's layout, with what it does not know: aliases hidden from the listing, a long
// description shown by `--help` only, possible values and defaults in the option's help.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(38); }

  // Affects the listing alone: the parser still accepts a hidden alias.
  void hide_alias(const CLI::App* command, std::string alias) {
    hidden_aliases_[command].insert(std::move(alias));
  }
  void hide_option_name(std::string name) { hidden_option_names_.insert(std::move(name)); }
  void set_long_description(const CLI::App* command, std::string text) {
    long_descriptions_[command] = std::move(text);
  }
  void set_possible_values(const CLI::Option* option, std::string values) {
    possible_values_[option] = std::move(values);
  }
  void set_long_help(bool long_help) { long_help_ = long_help; }

  std::string make_description(const CLI::App* command) const override {
    std::string text = command->get_description();
    // A command without a long description shows its short one under `--help` too.
    if (auto it = long_descriptions_.find(command); long_help_ && it != long_descriptions_.end())
      text = it->second;
    return text.empty() ? std::string() : text + "\n\n";
  }

  // Builds one row of the command list, with the short description even in long help. For
  // `game-versions` the names read "game-versions, --list-game-versions", as its two other aliases
  // are hidden.
  std::string make_subcommand(const CLI::App* command) const override {
    std::string names = command->get_name();
    auto hidden = hidden_aliases_.find(command);
    for (const std::string& alias : command->get_aliases()) {
      if (hidden != hidden_aliases_.end() && hidden->second.contains(alias)) continue;
      names += ", " + alias;
    }
    std::stringstream out;
    CLI::detail::format_help(out, names, command->get_description(), column_width_);
    return out.str();
  }

  // CLI11 hands out the names without dashes, so they are put back here. "-d,--dir" becomes "-d,
  // --dir"; "--gen,--generation" becomes "--gen" behind four spaces, the width of "-d, ", because
  // the second name is hidden.
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    if (positional) return option->get_name(true, false);
    std::vector<std::string> names;
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) {
      if (!hidden_option_names_.contains("--" + name)) names.push_back("--" + name);
    }
    // The long help flag is hidden as an option of its own; show it beside the short one.
    if (option->get_snames() == std::vector<std::string>{"h"} && option->get_lnames().empty()) {
      names.push_back("--help");
    }
    // Long-only names line up with the long names of options that have a short one.
    return (option->get_snames().empty() ? "    " : "") + CLI::detail::join(names, ", ");
  }

  std::string make_option_opts(const CLI::Option* option) const override {
    // Flags have no type name, so nothing follows their names; an option with type "DIR" gets "
    // <DIR>".
    if (option->get_positional() || option->get_type_name().empty()) return {};
    return " <" + option->get_type_name() + ">";
  }

  // Appends the notes in a fixed order: required, default, possible values. The last come from
  // `possible_values_`, since the validators are given empty descriptions.
  std::string make_option_desc(const CLI::Option* option) const override {
    std::string text = option->get_description();
    if (option->get_required()) text += " [required]";
    if (!option->get_default_str().empty()) text += " [default: " + option->get_default_str() + "]";
    if (auto it = possible_values_.find(option); it != possible_values_.end()) {
      text += " [possible values: " + it->second + "]";
    }
    return text;
  }

  // Serves both the help text and usage errors, so `name` must be the full command path and not
  // just the last word.
  std::string make_usage(const CLI::App* command, std::string name) const override {
    std::string usage = "Usage: " + name;
    if (!command->get_options([](const CLI::Option* o) { return o->nonpositional(); }).empty())
      usage += " [OPTIONS]";
    for (const CLI::Option* positional :
         command->get_options([](const CLI::Option* o) { return o->get_positional(); })) {
      usage += " [" + positional->get_name(true, false) + "]...";
    }
    // The empty filter asks for the defined subcommands; the call without an argument would give
    // those parsed. `server` may go without a subcommand and shows "[SUBCOMMAND]", the root needs
    // one and shows "<SUBCOMMAND>".
    if (!command->get_subcommands({}).empty()) {
      usage += command->get_require_subcommand_min() == 0 ? " [SUBCOMMAND]" : " <SUBCOMMAND>";
    }
    return usage + "\n";
  }

  // Replaces CLI11's whole layout, so a section that is not joined here does not appear in the
  // help.
  std::string make_help(const CLI::App* command, std::string name, CLI::AppFormatMode mode) const override {
    return make_description(command) + make_usage(command, std::move(name)) + make_positionals(command) +
           make_options(command) + make_subcommands(command, mode);
  }

 private:
  // Every option sits in the one group "Options"; hidden ones have no group.
  std::string make_options(const CLI::App* command) const {
    // The `--help` flag has an empty group and drops out here; `make_option_name` shows it beside
    // "-h" instead.
    auto options = command->get_options(
        [](const CLI::Option* o) { return o->nonpositional() && !o->get_group().empty(); });
    return options.empty() ? std::string() : make_group("Options", false, options);
  }

  // The pointers in these maps are keys for lookup and own nothing; the commands and options
  // belong to the table's root.
  std::map<const CLI::App*, std::set<std::string>> hidden_aliases_;
  std::set<std::string> hidden_option_names_;
  std::map<const CLI::App*, std::string> long_descriptions_;
  std::map<const CLI::Option*, std::string> possible_values_;
  // Set by `help_text` for the length of one text, then cleared.
  bool long_help_ = false;
};

// The formatter in use while a table is being built; `add_gen_argument` and `add_arguments` take
// only the command, so the table's formatter reaches them through the command's own.
HelpFormatter* formatter_of(CLI::App& command) {
  // Null when the command carries another kind of formatter. Callers test for that and then go
  // without the extra help data, while the option itself still works.
  return dynamic_cast<HelpFormatter*>(command.get_formatter().get());
}

CLI::Validator utf8_text() {
  // For CLI11 an empty string means the value is accepted, and other text is the error. The empty
  // description at the end keeps the validator out of the type name, which the help prints between
  // angle brackets.
  return CLI::Validator(
      [](std::string& value) {
        return is_valid_utf8(value) ? std::string() : std::string("invalid UTF-8 text");
      },
      "");
}

// CLI11's own integer reading takes "0x10", "010" (as octal) and "+5"; a generation is written in
// plain decimal only, so parse_u32 reads it.
CLI::Validator u32_number() {
  // "010" passes and later reads as 10, while "+5", "0x10" and 4294967296 are refused with this
  // message.
  return CLI::Validator(
      [](std::string& value) {
        return parse_u32(value) ? std::string()
                                : "'" + value + "' is not a whole number from 0 to 4294967295";
      },
      "");
}

CLI::Option& add_boolean(CLI::App& command, const std::string& names, bool& value, const std::string& help) {
  // An option that takes the word "true" or "false", not a flag, so a setting that is on by
  // default can be turned off. The check lets just these two words through, so text other than
  // "true" means false. `value` is captured by reference and must outlive the parse.
  CLI::Option* option = command.add_option_function<std::string>(
      names, [&value](const std::string& text) { value = text == "true"; }, help);
  option->type_name("VALUE")->check(CLI::IsMember({"true", "false"}).description(""));
  // Takes the value held at this moment as the default to show, so `value` must have its initial
  // state before the call.
  option->default_str(value ? "true" : "false");
  if (HelpFormatter* formatter = formatter_of(command)) formatter->set_possible_values(option, "true, false");
  return *option;
}

CLI::Option& add_text(CLI::App& command, const std::string& names, std::string& value,
                      const std::string& help, const std::string& value_name) {
  // CLI11 writes straight into `value`, which keeps its earlier content when the option is not
  // given.
  CLI::Option* option = command.add_option(names, value, help);
  option->type_name(value_name)->check(utf8_text());
  return *option;
}

CLI::Option& add_path(CLI::App& command, const std::string& names, std::filesystem::path& value,
                      const std::string& help, const std::string& value_name) {
  // Has no UTF-8 check, unlike `add_text`: a file name on Linux is a string of bytes and need not
  // be valid text.
  CLI::Option* option = command.add_option_function<std::string>(
      names, [&value](const std::string& text) { value = text; }, help);
  option->type_name(value_name);
  return *option;
}

CLI::Option& add_loader_type(CLI::App& command, std::string& value) {
  // The choices and the help both come from `net::meta::LOADERS`, so a loader added there appears
  // here too. Matching ignores case; `get_loader_type` lowers the text itself and does not rely on
  // how it was typed.
  CLI::Option* option = command.add_option("--loader-type", value, std::string(LOADER_TYPE_HELP));
  std::vector<std::string> names;
  for (const net::meta::LoaderFacts& loader : net::meta::LOADERS) names.emplace_back(loader.lower_name);
  option->type_name("TYPE")->check(CLI::IsMember(names, CLI::ignore_case).description(""));
  option->default_str(std::string(DEFAULT_LOADER));
  if (HelpFormatter* formatter = formatter_of(command)) {
    std::string shown;
    for (const std::string& name : names) shown += (shown.empty() ? "" : ", ") + name;
    formatter->set_possible_values(option, shown);
  }
  return *option;
}

void add_long_help_flag(CLI::App& command) {
  // The callback leaves the parser by throwing, and `parse_arguments` catches the request. The
  // empty group hides the flag from the option list.
  command
      .add_flag_callback(
          "--help", [&command] { throw LongHelpRequest{&command}; }, "Print help information")
      ->group("");
}

CLI::App& add_command(CLI::App& parent, const std::string& name, const std::string& help) {
  CLI::App* command = parent.add_subcommand(name, help);
  add_long_help_flag(*command);
  return *command;
}

void add_alias(CLI::App& command, const std::string& alias, bool hidden) {
  // An alias may look like an option: with "--client" as an alias, `--client` enters the command
  // just as `client` does.
  command.alias(alias);
  if (HelpFormatter* formatter = formatter_of(command); hidden && formatter != nullptr) {
    formatter->hide_alias(&command, alias);
  }
}

// The `help` subcommand of a command with subcommands: `help`, `help client`, `help server run`.
void add_help_command(CLI::App& parent, std::vector<std::string>& names) {
  CLI::App* help = &add_command(parent, "help", "Print this message or the help of the given subcommand(s)");
  help->add_option("SUBCOMMAND", names, "The subcommand whose help to print")->check(utf8_text());
  // Runs as soon as `help` and its names are read, before the parent's required options are
  // checked: `server help` needs no `-m`.
  help->parse_complete_callback([&parent, &names] {
    // Without names the help is that of the parent. For `help server run` the walk starts at the
    // root, goes to `server` and ends at `run`.
    const CLI::App* target = &parent;
    for (const std::string& name : names) {
      // Searches the defined subcommands, not the parsed ones. `check_name` matches aliases as
      // well, so `help prism` finds `mmc`.
      auto found = target->get_subcommands([&name](const CLI::App* sub) { return sub->check_name(name); });
      if (found.empty()) throw CLI::ValidationError("SUBCOMMAND", "unrecognized subcommand '" + name + "'");
      target = found.front();
    }
    throw LongHelpRequest{target};
  });
}

// The command table and the storage its options write to. Neither moves once built.
struct Table {
  CLI::App root;
  std::shared_ptr<HelpFormatter> formatter = std::make_shared<HelpFormatter>();
  // These point to commands owned by `root`. The build functions set them, and `parsed_command`
  // needs them all set.
  CLI::App* client = nullptr;
  CLI::App* mmc = nullptr;
  CLI::App* server = nullptr;
  CLI::App* run = nullptr;
  CLI::App* game_versions = nullptr;
  CLI::App* loader_versions = nullptr;
  CLI::App* intermediary_generations = nullptr;

  // The options hold references to these structs and write to them during the parse. Defaults are
  // put in while the commands are built.
  ClientCommand client_values;
  MmcCommand mmc_values;
  ServerCommand server_values;
  ServerRunCommand run_values;
  GameVersionsCommand game_versions_values;
  LoaderVersionsCommand loader_versions_values;
  std::vector<std::string> root_help_names;
  std::vector<std::string> server_help_names;

  explicit Table(std::string program_name) : root("", std::move(program_name)) {}
  // A copy would leave the callbacks writing to the fields of the first table, so copying is ruled
  // out.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
};

void build_client(Table& table) {
  CLI::App& client = add_command(table.root, "client", "Client installation for the official launcher");
  add_alias(client, "--client", false);
  ClientCommand& values = table.client_values;
  // Set before the option is added: this is both the default shown in the help and the value that
  // remains when `-d` is missing.
  values.dir = dot_minecraft_location();
  add_path(client, "-d,--dir", values.dir, "Installation directory", "DIR").default_str(values.dir.native());
  add_boolean(client, "-p,--generate-profile", values.generate_profile,
              "Whether to generate a launch profile");
  add_arguments(client, values.install);
  table.client = &client;
}

void build_mmc(Table& table) {
  CLI::App& mmc = add_command(table.root, "mmc", "Generate an instance for MultiMC/PrismLauncher");
  add_alias(mmc, "prism", false);
  add_alias(mmc, "--mmc", false);
  add_alias(mmc, "--prism", false);
  MmcCommand& values = table.mmc_values;
  // The default for an instance is the current location, not the game directory that `client`
  // uses.
  values.dir = current_location();
  add_path(mmc, "-d,--dir", values.dir, "Output directory", "DIR").default_str(values.dir.native());
  add_boolean(mmc, "-z,--generate-zip", values.generate_zip,
              "Whether to generate an instance zip instead of installing an instance into the directory");
  add_boolean(mmc, "-c,--copy-profile-path", values.copy_profile_path,
              "Whether to copy the path of the generated profile to the clipboard");
  add_arguments(mmc, values.install);
  table.mmc = &mmc;
}

void build_server(Table& table) {
  CLI::App& server = add_command(table.root, "server", "Server installation");
  add_alias(server, "--server", false);
  ServerCommand& values = table.server_values;
  values.dir = server_location();
  add_path(server, "-d,--dir", values.dir, "Installation directory", "DIR").default_str(values.dir.native());
  // A flag added to the table also belongs in `FLAG_NAMES`, which `parse_arguments` uses to refuse
  // forms such as "--download-minecraft=true".
  server
      .add_flag("--download-minecraft", values.download_minecraft,
                "Whether to download the minecraft server jar")
      ->disable_flag_override();
  add_arguments(server, values.install);
  // At most one subcommand and none needed: `server` alone is a complete command, and `run` is
  // added to its values when given.
  server.require_subcommand(0, 1);

  CLI::App& run = add_command(server, "run", "Install and run the server");
  ServerRunCommand& run_values = table.run_values;
  run.add_option_function<std::string>(
         "--args", [&run_values](const std::string& text) { run_values.args = text; },
         "Java arguments to pass to the server (before the server jar)")
      ->type_name("ARGS")
      ->check(utf8_text());
  // A path, so it goes without the UTF-8 check that `--args` has.
  run.add_option_function<std::string>(
         "--java", [&run_values](const std::string& text) { run_values.java = text; },
         "The java binary to use to run the server")
      ->type_name("PATH");
  // Has its own list of names, as the root's `help` is in the same table and writes to another.
  add_help_command(server, table.server_help_names);
  table.server = &server;
  table.run = &run;
}

void build_listings(Table& table) {
  CLI::App& game =
      add_command(table.root, "game-versions",
                  "List supported game versions. Arguments: [--show-snapshots, --show-historical]");
  // The short description names the arguments for the root's command list. The long help lists the
  // options itself, so it uses a text without them.
  table.formatter->set_long_description(&game, "List supported game versions.");
  add_alias(game, "minecraft-versions", true);
  add_alias(game, "--list-game-versions", false);
  add_alias(game, "--list-minecraft-versions", true);
  GameVersionsCommand& game_values = table.game_versions_values;
  add_gen_argument(game, game_values.gen);
  game.add_flag("-s,--show-snapshots", game_values.show_snapshots, "Include snapshot versions")
      ->disable_flag_override();
  game.add_flag("--show-historical", game_values.show_historical, "Include historical versions")
      ->disable_flag_override();
  table.game_versions = &game;

  CLI::App& loader = add_command(table.root, "loader-versions",
                                 "List available loader versions. Arguments: [--show-betas, --loader-type]");
  // Replaces the short text with its "Arguments" note, as for `game-versions`.
  table.formatter->set_long_description(&loader, "List available loader versions.");
  add_alias(loader, "--list-loader-versions", false);
  LoaderVersionsCommand& loader_values = table.loader_versions_values;
  loader.add_flag("-b,--show-betas", loader_values.show_betas, "Include beta versions")
      ->disable_flag_override();
  add_loader_type(loader, loader_values.loader_type);
  add_gen_argument(loader, loader_values.gen);
  table.loader_versions = &loader;

  CLI::App& generations = add_command(table.root, "intermediary-generations",
                                      "List the latest & stable intermediary (Pindrel) generations");
  add_alias(generations, "--intermediary-generations", false);
  table.intermediary_generations = &generations;
}

std::unique_ptr<Table> build_table(std::string program_name) {
  auto table = std::make_unique<Table>(std::move(program_name));
  CLI::App& root = table->root;
  // Subcommands take the formatter and the short help flag of their parent when they are made.
  root.formatter(table->formatter);
  // Naming "-h" alone replaces CLI11's default of "-h,--help" and frees "--help" for the long help
  // flag added next.
  root.set_help_flag("-h", "Print help information");
  add_long_help_flag(root);
  root.set_version_flag("-V,--version", "Zalveth Installer " + std::string(VERSION),
                        "Print version information");
  // Exactly one command must be given; `parsed_command` relies on this.
  root.require_subcommand(1);
  build_client(*table);
  build_mmc(*table);
  build_server(*table);
  build_listings(*table);
  add_help_command(root, table->root_help_names);
  return table;
}

// The command chain from the root to `command`, as the usage line names it.
std::string command_path(const CLI::App* command) {
  // Collected from the innermost command outwards, then joined in reverse, which gives for example
  // "zalveth-installer server run".
  std::vector<std::string> names;
  for (const CLI::App* at = command; at != nullptr; at = at->get_parent()) names.push_back(at->get_name());
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : " ") + *it;
  return path;
}

// The last command the parser entered: a help flag or an error concerns that one.
const CLI::App* innermost_command(const CLI::App& root) {
  // Called without a filter, `get_subcommands` returns the commands met in the parse. For `server
  // run` the loop steps from the root to `server` to `run`; if no command was entered, the root is
  // the answer.
  const CLI::App* command = &root;
  while (!command->get_subcommands().empty()) command = command->get_subcommands().front();
  return command;
}

std::string help_text(Table& table, const CLI::App* command, bool long_help) {
  // The formatter is shared, so the switch is turned back off after this text.
  table.formatter->set_long_help(long_help);
  std::string text = table.formatter->make_help(command, command_path(command), CLI::AppFormatMode::Normal);
  table.formatter->set_long_help(false);
  return text;
}

// Returns copies, so the result outlives the table. The last return needs no test: one command is
// required, the others are ruled out by then, and `help` has already left the parser by throwing.
Command parsed_command(const Table& table) {
  if (table.client->parsed()) return table.client_values;
  if (table.mmc->parsed()) return table.mmc_values;
  if (table.server->parsed()) {
    ServerCommand server = table.server_values;
    // `run` sits inside `server`, so its values travel within the server command.
    if (table.run->parsed()) server.run = table.run_values;
    return server;
  }
  if (table.game_versions->parsed()) return table.game_versions_values;
  if (table.loader_versions->parsed()) return table.loader_versions_values;
  return IntermediaryGenerationsCommand{};
}

void print_completion_lines() {
  std::string text =
      "Installation complete!\n"
      "Zalveth has been successfully installed.\n"
      "Most mods require that you also download the Zalveth Standard Libraries mod and place it in your mods "
      "folder.\n"
      "You can find it at " +
      std::string(TIVU_URL) + "\n";
  write_all(stdout, text);
}

}  // namespace

// Validators run before the callback, so `parse_u32` gets text that `u32_number` has accepted.
// Without the option `gen` is left as it was. The longer name "--generation" works but is kept out
// of the help.
CLI::App& add_gen_argument(CLI::App& command, std::optional<std::uint32_t>& gen) {
  CLI::Option* option = command.add_option_function<std::string>(
      "--gen,--generation", [&gen](const std::string& text) { gen = parse_u32(text); },
      std::string(GEN_HELP));
  option->type_name("GENERATION")->check(u32_number());
  if (HelpFormatter* formatter = formatter_of(command)) formatter->hide_option_name("--generation");
  return command;
}

// The options shared by `client`, `mmc` and `server`. The help lists options in the order they
// were added, so these follow the command's own. `-m` is the one that must be given.
CLI::App& add_arguments(CLI::App& command, InstallArguments& arguments) {
  add_gen_argument(command, arguments.gen);
  add_text(command, "-m,--minecraft-version", arguments.minecraft_version, "Minecraft version to use",
           "VERSION")
      .required();
  add_loader_type(command, arguments.loader_type);
  // "latest" is the text for the help; the value used when the option is missing is the one
  // already in `arguments`.
  add_text(command, "--loader-version", arguments.loader_version, "Loader version to use", "VERSION")
      .default_str("latest");
  return command;
}

namespace {

// The long names of the options that are flags.
constexpr std::string_view FLAG_NAMES[] = {"--download-minecraft", "--show-snapshots", "--show-historical",
                                           "--show-betas"};

// Every text that an option taking a value received, in `command` and its subcommands.
std::multiset<std::string> option_values(const CLI::App& command) {
  // A multiset, because the same text may be given to several options and each occurrence counts.
  std::multiset<std::string> values;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_type_size() == 0) continue;  // a flag
    for (const std::string& value : option->results()) values.insert(value);
  }
  // The empty filter visits the defined subcommands; those not entered have no results to add.
  for (const CLI::App* sub : command.get_subcommands({})) values.merge(option_values(*sub));
  return values;
}

// Shows the usage of the command the parser had reached, so a mistake after `server` prints the
// server's usage line. The text goes to the error output, with status 2.
ParserExit usage_error(Table& table, const std::string& message) {
  const CLI::App* command = innermost_command(table.root);
  return ParserExit{2, "",
                    "error: " + message + "\n\n" +
                        table.formatter->make_usage(command, command_path(command)) +
                        "\nFor more information, try --help.\n"};
}

}  // namespace

std::variant<Command, ParserExit> parse_arguments(std::span<char* const> args) {
  // Only the file name is kept, so "/usr/bin/installer" appears as "installer" in usage lines.
  std::string program =
      args.empty() ? std::string("zalveth-installer") : std::filesystem::path(args[0]).filename().native();
  std::unique_ptr<Table> table = build_table(program);
  // The program name alone prints the short help as an error, in place of CLI11's complaint about
  // a missing subcommand.
  if (args.size() <= 1) return ParserExit{2, "", help_text(*table, &table->root, false)};
  // The order of the handlers matters: CLI11's help and version requests derive from `ParseError`,
  // so its handler must come after theirs or they would end as usage errors.
  try {
    table->root.parse(static_cast<int>(args.size()), args.data());
  } catch (const LongHelpRequest& request) {
    return ParserExit{0, help_text(*table, request.command, true), ""};
  } catch (const CLI::CallForHelp&) {
    // For `server run -h` this is the help of `run`, the last command entered.
    return ParserExit{0, help_text(*table, innermost_command(table->root), false), ""};
  } catch (const CLI::CallForVersion& version) {
    return ParserExit{0, std::string(version.what()) + "\n", ""};
  } catch (const CLI::ParseError& error) {
    std::string message = error.what();
    // CLI11 checks required options before unknown arguments; the unknown one is the real mistake
    // ("client --version" names --version, not the missing -m).
    if (auto extras = table->root.remaining(true); !extras.empty()) {
      // Replaces CLI11's message and lists the arguments left over in the root and its
      // subcommands.
      message = extras.size() == 1 ? "The following argument was not expected:"
                                   : "The following arguments were not expected:";
      for (const std::string& extra : extras) message += " " + extra;
    }
    return usage_error(*table, message);
  }
  // CLI11 lets "--flag=true" through; a flag takes no value. An argument that an option took as
  // its value ("--args --show-betas=1") is that option's text, not a flag.
  std::multiset<std::string> values = option_values(table->root);
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // What follows "--" is positional, so text there is no flag.
    if (arg == "--") break;
    for (std::string_view flag : FLAG_NAMES) {
      // The rest after the name must begin with "=": "--show-betas" by itself passes,
      // "--show-betas=1" goes on to the check below.
      if (!arg.starts_with(flag) || !arg.substr(flag.size()).starts_with("=")) continue;
      if (auto value = values.find(std::string(arg)); value != values.end()) {
        // Each recorded value excuses one argument. With "--args --show-betas=1 --show-betas=1"
        // the first is the text of `--args`, and the second finds nothing left and is refused.
        values.erase(value);
        continue;
      }
      return usage_error(*table, "The flag " + std::string(flag) + " takes no value");
    }
  }
  return parsed_command(*table);
}

// Does its own check and gives an error for an unknown name, so it can also be called with text
// that did not pass the parser.
Result<LoaderType> get_loader_type(std::string_view loader_type) {
  const std::string lower = ascii_lower(loader_type);
  for (const net::meta::LoaderFacts& loader : net::meta::LOADERS) {
    if (lower == loader.lower_name) return loader.type;
  }
  return std::unexpected(InstallerError("Unsupported loader type!"));
}

Result<LoaderType> get_loader_type(const InstallArguments& arguments) {
  return get_loader_type(arguments.loader_type);
}

Result<LoaderType> get_loader_type(const LoaderVersionsCommand& command) {
  return get_loader_type(command.loader_type);
}

// Sends the three listing commands to their functions; what remains, `client`, `mmc` or `server`,
// goes to `install`.
Result<bool> parse(Command command) {
  if (auto* generations = std::get_if<IntermediaryGenerationsCommand>(&command)) {
    return list_intermediary_generations(*generations);
  }
  if (auto* loader = std::get_if<LoaderVersionsCommand>(&command)) return list_loader_versions(*loader);
  if (auto* game = std::get_if<GameVersionsCommand>(&command)) return list_game_versions(*game);
  return install(std::move(command));
}

void print_error_line(const InstallerError& error) {
  // Written to standard output, whereas usage errors go to standard error.
  write_all(stdout, std::string(ERROR_LINE_PREFIX) + error.message() + "\n");
}

void run(std::span<char* const> args) {
  std::variant<Command, ParserExit> parsed = parse_arguments(args);
  if (auto* exit = std::get_if<ParserExit>(&parsed)) {
    // A `ParserExit` fills one of the two texts and leaves the other empty, so both can be written
    // without a test.
    write_all(stdout, exit->out);
    write_all(stderr, exit->err);
    std::exit(exit->status);
  }
  Result<bool> outcome = parse(std::move(std::get<Command>(parsed)));
  if (!outcome) {
    print_error_line(outcome.error());
  } else if (!*outcome) {
    // Printed when the command succeeded with `false`; `true` means that nothing more is to be
    // said here.
    print_completion_lines();
  }
}

}  // namespace zalveth::ui::cli
