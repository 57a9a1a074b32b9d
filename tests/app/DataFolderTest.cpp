/*
 * Checks how DataFolder picks the data folder. A folder given on the command line wins and is
 * created, and a writable executable folder is used as is. System binary folders and read-only or
 * missing executable folders fall back to a config folder, which is created. That folder lies
 * under XDG_CONFIG_HOME, or under HOME/.config when that variable is unset or relative. A folder
 * that cannot be created sets the error code. The fixture moves both environment variables into a
 * temporary folder for each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "app/DataFolder.h"
#include "app/TempFolder.h"

namespace {

// Points HOME and XDG_CONFIG_HOME into a temporary folder, never at the real home, and puts
// them back afterwards.
class DataFolderTest : public testing::Test {
 protected:
  // Old values are read in the initializer list, before the body overwrites them; an unset
  // variable is kept as nullopt.
  DataFolderTest() : m_savedHome(Get("HOME")), m_savedConfig(Get("XDG_CONFIG_HOME")) {
    Set("HOME", (m_folder / "home").string());
    Set("XDG_CONFIG_HOME", (m_folder / "config").string());
  }
  ~DataFolderTest() override {
    Set("HOME", m_savedHome);
    Set("XDG_CONFIG_HOME", m_savedConfig);
  }

  static std::optional<std::string> Get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  // nullopt unsets the variable, so a variable that was unset before the test is unset again
  // afterwards, not left empty.
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }

  // Fails the test when DataFolder reports an error, but still returns the folder it chose.
  std::filesystem::path Choose(const std::optional<std::filesystem::path>& override,
                               const std::filesystem::path& executableFolder) {
    std::error_code ec;
    auto folder = DataFolder(override, executableFolder, ec);
    EXPECT_FALSE(ec) << ec.message();
    return folder;
  }

  TempFolder m_folder;
  // Never created, so it names an executable folder that does not exist.
  std::filesystem::path m_notAFolder = m_folder / "not-there";

 private:
  std::optional<std::string> m_savedHome;
  std::optional<std::string> m_savedConfig;
};

TEST_F(DataFolderTest, CommandLineFolderWinsAndIsCreated) {
  const auto wanted = m_folder / "given" / "deeper";
  EXPECT_EQ(Choose(wanted, m_folder.Path()), wanted);
  EXPECT_TRUE(std::filesystem::is_directory(wanted));
}

TEST_F(DataFolderTest, WritableExecutableFolderIsUsed) {
  EXPECT_EQ(Choose(std::nullopt, m_folder.Path()), m_folder.Path());
}

TEST_F(DataFolderTest, AnInstalledProgramKeepsItsFilesInTheConfigFolderEvenAsRoot) {
  const auto expected = m_folder / "config" / "z520octools";
  // The trailing slash in "/usr/local/bin/" checks that the spelling of the path does not change
  // the result.
  for (const char* installed : {"/usr/bin", "/usr/local/bin/", "/bin"})
    EXPECT_EQ(Choose(std::nullopt, installed), expected) << installed;
}

TEST_F(DataFolderTest, OtherwiseTheConfigFolderIsCreated) {
  const auto expected = m_folder / "config" / "z520octools";
  EXPECT_EQ(Choose(std::nullopt, m_notAFolder), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST_F(DataFolderTest, HomeConfigFolderWhenXdgIsUnsetOrRelative) {
  const auto expected = m_folder / "home" / ".config" / "z520octools";
  // Both an unset value and the relative "rel" must lead to HOME/.config.
  for (const std::optional<std::string>& config : {std::optional<std::string>{}, std::optional<std::string>{"rel"}}) {
    Set("XDG_CONFIG_HOME", config);
    EXPECT_EQ(Choose(std::nullopt, m_notAFolder), expected);
  }
  EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST_F(DataFolderTest, ReadOnlyExecutableFolderFallsBack) {
  // chmod cannot keep root from writing, so the fallback cannot be shown as root.
  if (RunningAsRoot()) GTEST_SKIP() << "root may write into any folder";
  const auto installed = m_folder / "installed";
  std::filesystem::create_directory(installed);
  // 0555 removes write permission; write permission is given back at the end.
  ASSERT_EQ(::chmod(installed.c_str(), 0555), 0);
  EXPECT_EQ(Choose(std::nullopt, installed), m_folder / "config" / "z520octools");
  ::chmod(installed.c_str(), 0755);
}

TEST_F(DataFolderTest, FolderThatCannotBeCreatedIsReported) {
  const auto blocked = m_folder / "file";
  // A regular file stands where the folder's parent should be; DataFolder still returns the
  // requested path but sets ec.
  WriteFileBytes(blocked, "x");
  std::error_code ec;
  EXPECT_EQ(DataFolder(blocked / "sub", m_folder.Path(), ec), blocked / "sub");
  EXPECT_TRUE(ec);
}

TEST(DataFolder, SettingsFileIsNamedAfterTheDesktopProgram) {
  EXPECT_EQ(SettingsFilePath("/opt/z520"), std::filesystem::path("/opt/z520/z520octools.INI"));
}

TEST(DataFolder, ExecutablePathIsThisProgram) {
  const auto path = ExecutablePath();
  // Depends on the test binary's file name.
  EXPECT_EQ(path.filename(), "z520_app_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

}  // namespace
