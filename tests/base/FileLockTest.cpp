/*
 * Checks that CFileLock is exclusive per open of the lock file. A second lock in the same process
 * and a forked child are both refused, and the refusal message names the first holder's
 * description. Once the holders go out of scope the lock can be taken again. A path inside a
 * folder that does not exist fails with an open error.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/FileLock.h"

namespace {

namespace fs = std::filesystem;

TEST(FileLock, SecondHolderIsToldWhoHoldsIt) {
  std::string pattern = (fs::temp_directory_path() / "z520-lock-XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  const fs::path lockPath = folder / "OfflineDrives.xml.lock";
  std::string message;
  {
    CFileLock first;
    ASSERT_TRUE(first.Acquire(lockPath, "z520octools (process 42)", message)) << message;
    // flock locks belong to the open file, so a second open in this process conflicts as
    // another program's would.
    CFileLock second;
    EXPECT_FALSE(second.Acquire(lockPath, "z520ctl (process 43)", message));
    EXPECT_NE(message.find("z520octools (process 42)"), std::string::npos) << message;
    // A child process is refused too.
    const pid_t child = fork();
    if (child == 0) {
      CFileLock other;
      std::string childMessage;
      // The child reports through its exit code, where 0 means it was refused as expected. _exit
      // leaves without running the exit handlers copied from the parent.
      _exit(other.Acquire(lockPath, "child", childMessage) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Without this check on the exit status, a child that crashed would not show up as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The inner scope's end destroyed both lock objects, so the file is free again here.
  CFileLock after;
  EXPECT_TRUE(after.Acquire(lockPath, "z520ctl (process 43)", message)) << message;
  after.Release();
  CFileLock unopenable;
  // The "missing" folder is never created, so opening the lock file fails.
  EXPECT_FALSE(unopenable.Acquire(folder / "missing" / "x.lock", "z520ctl", message));
  EXPECT_NE(message.find("could not be opened"), std::string::npos) << message;
  fs::remove_all(folder);
}

}  // namespace
