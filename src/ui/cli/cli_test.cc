/*
 * Checks how argument lists become typed `Command` values, and how loader names become
 * `LoaderType`. Most tests hand plain strings to one helper, which puts a program path in front,
 * calls `parse_arguments` and unwraps the variant. The tests then pick the expected alternative
 * and compare its fields, both for options that were given and for defaults. No parsed command is
 * executed here; the loader name stays text in the command until `get_loader_type` converts it.
 */
#include "ui/cli/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/locations.h"

namespace zalveth::ui::cli {
namespace {

// Parses `args` after a program name; fails the test unless a command comes back.
Command parse_ok(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/zalveth-installer");
  std::vector<char*> argv;
  // `argv` holds pointers into the strings of `args`, so the program path has to be inserted
  // before this loop: a later insert could move the strings and leave the pointers dangling.
  for (std::string& arg : args) argv.push_back(arg.data());
  auto parsed = parse_arguments(argv);
  if (auto* exit = std::get_if<ParserExit>(&parsed)) {
    ADD_FAILURE() << "status " << exit->status << ": " << exit->err;
    // `ADD_FAILURE` records the failure without leaving the function, so a value must still be
    // returned. A caller that unwraps another alternative with `std::get` then gets
    // `std::bad_variant_access`.
    return IntermediaryGenerationsCommand{};
  }
  return std::get<Command>(parsed);
}

TEST(ParseArguments, ClientValuesAreTyped) {
  // "010" must be read as decimal 10, not as octal 8, and the byte 0xff, which is never valid
  // UTF-8, must reach the path unchanged.
  Command command = parse_ok({"--client", "-m", "1.8.9", "-p", "false", "--loader-type", "QUILT", "--gen",
                              "010", "-d", "/tmp/\xff", "--loader-version", "0.16.1"});
  ASSERT_TRUE(std::holds_alternative<ClientCommand>(command));
  const auto& client = std::get<ClientCommand>(command);
  EXPECT_EQ(client.dir, std::filesystem::path("/tmp/\xff"));
  EXPECT_FALSE(client.generate_profile);
  EXPECT_EQ(client.install.minecraft_version, "1.8.9");
  EXPECT_EQ(client.install.gen, 10u);
  EXPECT_EQ(get_loader_type(client.install), LoaderType::Quilt);
  EXPECT_EQ(client.install.loader_version, "0.16.1");
}

TEST(ParseArguments, DefaultsApplyWhenOptionsAreAbsent) {
  auto client = std::get<ClientCommand>(parse_ok({"client", "-m", "1.8.9"}));
  // `native()` compares the stored text exactly, whereas comparing paths would treat "a//b" and
  // "a/b" as equal.
  EXPECT_EQ(client.dir.native(), dot_minecraft_location());
  EXPECT_TRUE(client.generate_profile);
  EXPECT_EQ(client.install.gen, std::nullopt);
  EXPECT_EQ(get_loader_type(client.install), LoaderType::Fabric);
  EXPECT_EQ(client.install.loader_version, "latest");

  for (const char* form : {"mmc", "prism", "--mmc", "--prism"}) {
    Command command = parse_ok({form, "-m", "1.8.9"});
    ASSERT_TRUE(std::holds_alternative<MmcCommand>(command)) << form;
    const auto& mmc = std::get<MmcCommand>(command);
    EXPECT_EQ(mmc.dir.native(), current_location());
    EXPECT_TRUE(mmc.generate_zip);
    EXPECT_FALSE(mmc.copy_profile_path);
  }

  auto server = std::get<ServerCommand>(parse_ok({"server", "-m", "1.12.2"}));
  EXPECT_EQ(server.dir.native(), server_location());
  EXPECT_FALSE(server.download_minecraft);
  EXPECT_FALSE(server.run.has_value());
}

TEST(ParseArguments, ServerRunBelongsToTheServer) {
  // The two spaces between the Java arguments are deliberate: the value must stay one text,
  // neither split nor collapsed.
  auto server = std::get<ServerCommand>(parse_ok({"server", "-m", "1.12.2", "--download-minecraft", "run",
                                                  "--java", "/usr/bin/java", "--args", "-Xmx2G  -Xms1G"}));
  EXPECT_EQ(server.install.minecraft_version, "1.12.2");
  EXPECT_TRUE(server.download_minecraft);
  ASSERT_TRUE(server.run.has_value());
  EXPECT_EQ(server.run->java, std::filesystem::path("/usr/bin/java"));
  EXPECT_EQ(server.run->args, "-Xmx2G  -Xms1G");

  // A value that looks like one of our flags with a value is still the option's text.
  for (const char* args : {"--show-betas=1", "--download-minecraft=true"}) {
    auto quoted = std::get<ServerCommand>(parse_ok({"server", "-m", "1.12.2", "run", "--args", args}));
    ASSERT_TRUE(quoted.run.has_value());
    EXPECT_EQ(quoted.run->args, args);
  }

  // A bare `run` still sets `server.run`, with both members empty, which keeps it distinct from a
  // `server` command without `run`.
  auto bare = std::get<ServerCommand>(parse_ok({"server", "-m", "1.12.2", "run"}));
  ASSERT_TRUE(bare.run.has_value());
  EXPECT_EQ(bare.run->java, std::nullopt);
  EXPECT_EQ(bare.run->args, std::nullopt);
}

TEST(ParseArguments, ListingsAndTheirCallForms) {
  for (const char* form :
       {"game-versions", "minecraft-versions", "--list-game-versions", "--list-minecraft-versions"}) {
    Command command = parse_ok({form, "-s", "--generation", "2"});
    ASSERT_TRUE(std::holds_alternative<GameVersionsCommand>(command)) << form;
    const auto& game = std::get<GameVersionsCommand>(command);
    EXPECT_TRUE(game.show_snapshots);
    EXPECT_FALSE(game.show_historical);
    EXPECT_EQ(game.gen, 2u);
  }
  // 4294967295 is 2^32 - 1, the largest value `gen` can hold, so it must be accepted without
  // wrapping.
  auto loader = std::get<LoaderVersionsCommand>(parse_ok({"--list-loader-versions", "--gen", "4294967295"}));
  EXPECT_FALSE(loader.show_betas);
  EXPECT_EQ(loader.gen, 4294967295u);
  EXPECT_EQ(get_loader_type(loader), LoaderType::Fabric);
  EXPECT_TRUE(
      std::holds_alternative<IntermediaryGenerationsCommand>(parse_ok({"--intermediary-generations"})));
}

TEST(GetLoaderType, MatchesIgnoringAsciiCaseOnly) {
  EXPECT_EQ(get_loader_type("fabric"), LoaderType::Fabric);
  EXPECT_EQ(get_loader_type("Fabric"), LoaderType::Fabric);
  EXPECT_EQ(get_loader_type("QUILT"), LoaderType::Quilt);
  // Near misses must fail too: the empty text does not fall back to the default, a trailing space
  // is not trimmed, and neither a prefix ("fabri") nor a longer word ("quilts") matches.
  for (const char* bad : {"forge", "", "fabric ", "fabri", "quilts"}) {
    auto result = get_loader_type(bad);
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_EQ(result.error().message(), "Unsupported loader type!");
  }
}

}  // namespace
}  // namespace zalveth::ui::cli
