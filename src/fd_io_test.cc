/*
 * Exercises UniqueFd and write_all on real pipes, asking the system whether a descriptor is still
 * open once its owner has gone.
 */
#include "fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>

namespace zalveth {
namespace {

// F_GETFD only reads the descriptor's flags, so the probe changes nothing; it fails on a closed
// descriptor.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesWhatItOwnsOnce) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    UniqueFd read_end(ends[0]);
    UniqueFd moved(std::move(read_end));
    // The move left -1 behind, so only `moved` closes the descriptor at the end of the scope.
    EXPECT_FALSE(read_end);
    EXPECT_EQ(moved.get(), ends[0]);
    UniqueFd write_end(ends[1]);
    EXPECT_EQ(write_end.release(), ends[1]);
    EXPECT_FALSE(write_end);
  }
  EXPECT_FALSE(is_open(ends[0]));
  EXPECT_TRUE(is_open(ends[1]));  // released, so not closed
  ::close(ends[1]);
}

TEST(UniqueFd, CloseReportsTheSystemsError) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  UniqueFd fd(ends[0]);
  EXPECT_TRUE(fd.close().has_value());
  EXPECT_FALSE(fd);
  EXPECT_TRUE(fd.close().has_value());  // nothing held is no failure

  // The value must not be negative, or close would return early as holding nothing and make no
  // system call.
  UniqueFd gone(std::numeric_limits<int>::max());  // no descriptor at all
  auto closed = gone.close();
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().message(), "Bad file descriptor (os error 9)");
}

TEST(WriteAll, WritesEveryByteOrTheError) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  ASSERT_TRUE(write_all(write_end.get(), "whole").has_value());
  char buffer[8] = {};
  EXPECT_EQ(::read(read_end.get(), buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string_view(buffer, 5), "whole");
  // The read end of a pipe is not open for writing, so the system refuses with EBADF.
  auto refused = write_all(read_end.get(), "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace zalveth
