// The z520sim program as scripts and third-party masters meet it: started as a process,
// found through its link, read by mbpoll (libmodbus), ended by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// A program run with pipes to its standard input and output; killed and reaped when it is
// still running at destruction.
class CChild {
 public:
  // Standard error goes to the output pipe as well when mergeErrors, else to /dev/null.
  static std::unique_ptr<CChild> Start(const std::vector<std::string>& args, bool mergeErrors) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return nullptr;
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      const int err = mergeErrors ? out[1] : ::open("/dev/null", O_WRONLY);
      ::dup2(err, STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid < 0) {
      ::close(in[1]);
      ::close(out[0]);
      return nullptr;
    }
    return std::unique_ptr<CChild>(new CChild(pid, in[1], out[0]));
  }

  ~CChild() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    CloseInput();
    ::close(m_out);
  }
  CChild(const CChild&) = delete;
  CChild& operator=(const CChild&) = delete;

  bool Write(std::string_view text) {
    return ::write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void CloseInput() {
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
  }
  void Signal(int signal) { ::kill(m_pid, signal); }

  // The next line of output without its newline; nothing when none came in time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
      if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
        std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return line;
      }
      if (!ReadSome(deadline)) return std::nullopt;
    }
  }
  // Everything up to the end of the output.
  std::string ReadAll(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (ReadSome(deadline)) {
    }
    return std::exchange(m_buffer, {});
  }
  // The exit status, or nothing when the program is still running after the limit.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return status;
      }
      ::usleep(10000);
    }
    return std::nullopt;
  }

 private:
  CChild(pid_t pid, int in, int out) : m_pid(pid), m_in(in), m_out(out) {}

  bool ReadSome(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{m_out, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(m_out, chunk, sizeof chunk);
    if (n <= 0) return false;
    m_buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t m_pid;
  int m_in;
  int m_out;
  std::string m_buffer;
};

// The program is built in the build folder, above the test programs'; Z520SIM names another.
fs::path SimProgram() {
  if (const char* given = std::getenv("Z520SIM")) return given;
#ifdef Z520_BINARY_DIR
  return fs::path(Z520_BINARY_DIR) / "z520sim";
#else
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "z520sim";
#endif
}

std::optional<fs::path> FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const fs::path candidate = fs::path(dirs.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  return std::nullopt;
}

class Z520SimProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(SimProgram())) << SimProgram() << " is not built";
    std::string folder = (fs::path(testing::TempDir()) / "z520sim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    m_folder = folder;
    link = m_folder / "drive";
  }
  void TearDown() override {
    sim.reset();
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }

  // Starts the program linked into the test's folder; its first line must be the device.
  void StartSim(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{SimProgram().string(), "--link", link.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = CChild::Start(args, false);
    ASSERT_TRUE(sim);
    const auto device = sim->ReadLine(10s);
    ASSERT_TRUE(device) << "no device path printed";
    EXPECT_EQ(fs::read_symlink(link).string(), *device);
  }

  // mbpoll's whole output for one poll of the simulated drive, in the drive's line settings.
  std::string Mbpoll(const fs::path& mbpoll, std::vector<std::string> query) {
    std::vector<std::string> args{mbpoll.string(), "-m", "rtu", "-b", "38400", "-P", "odd", "-0", "-a", "1", "-1"};
    args.insert(args.end(), query.begin(), query.end());
    args.push_back(link.string());
    auto child = CChild::Start(args, true);
    if (!child) return "mbpoll did not start";
    std::string output = child->ReadAll(20s);
    child->Wait(5s);
    return output;
  }

  fs::path link;
  std::unique_ptr<CChild> sim;

 private:
  fs::path m_folder;
};

struct PollCase {
  const char* name;
  std::vector<std::string> query;
  std::vector<std::string> expected;
};

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class Z520SimMbpoll : public Z520SimProgram, public testing::WithParamInterface<PollCase> {};

// A master killed mid-exchange leaves bytes in the pseudo-terminal: each poll gets a fresh drive.
TEST_P(Z520SimMbpoll, ReadsWhatTheTableHolds) {
  const auto mbpoll = FindInPath("mbpoll");
  if (!mbpoll) GTEST_SKIP() << "mbpoll is not installed";
  StartSim({"--address", "1"});  // a Modbus master takes address 0 for a broadcast
  const auto output = Mbpoll(*mbpoll, GetParam().query);
  for (const auto& text : GetParam().expected)
    EXPECT_NE(output.find(text), std::string::npos) << text << " in:\n" << output;
}

INSTANTIATE_TEST_SUITE_P(
    Registers, Z520SimMbpoll,
    testing::Values(
        // DPoles (1017): 4, in the second register of the pair.
        PollCase{"dpoles", {"-r", "2034", "-c", "2", "-t", "4"}, {"[2034]: \t0", "[2035]: \t4"}},
        // Drive.Model (1004) as one big-endian 32-bit number: 0x0101001F.
        PollCase{"drive_model", {"-r", "2008", "-c", "1", "-t", "4:int", "-B"}, {"[2008]: \t16842783"}},
        // Firmware.Version (1000): 201.
        PollCase{"firmware_version", {"-r", "2000", "-c", "2", "-t", "4"}, {"[2000]: \t0", "[2001]: \t201"}},
        PollCase{"ping", {"-r", "3872", "-c", "2", "-t", "4"}, {"[3872]: \t0", "[3873]: \t0"}},
        // PDID 5 is not in the table.
        PollCase{"unknown_register", {"-r", "10", "-c", "2", "-t", "4"}, {"Illegal data address"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Z520SimProgram, FaultRaisedAtRunTimeShowsToAMaster) {
  const auto mbpoll = FindInPath("mbpoll");
  if (!mbpoll) GTEST_SKIP() << "mbpoll is not installed";
  StartSim({"--address", "1"});
  ASSERT_TRUE(sim->Write("fault 0x24\n"));
  EXPECT_EQ(sim->ReadLine(10s), "ok");
  // Error.code (1502) holds the fault word.
  const auto output = Mbpoll(*mbpoll, {"-r", "3004", "-c", "1", "-t", "4:int", "-B"});
  EXPECT_NE(output.find("[3004]: \t36"), std::string::npos) << output;
  ASSERT_TRUE(sim->Write("nonsense\n"));
  EXPECT_EQ(sim->ReadLine(10s), "error: unknown command 'nonsense'");
}

class Z520SimEnding : public Z520SimProgram, public testing::WithParamInterface<int> {};

TEST_P(Z520SimEnding, EndsCleanlyAndRemovesItsLink) {
  StartSim();
  ASSERT_TRUE(fs::is_symlink(link));
  sim->Signal(GetParam());
  const auto status = sim->Wait(10s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

INSTANTIATE_TEST_SUITE_P(Signals, Z520SimEnding, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

// An answer it is still holding back does not keep the program from ending.
TEST_F(Z520SimProgram, EndsAtOnceWhileHoldingBackAnAnswer) {
  StartSim({"--answer-delay", "5000"});
  const auto ctl = fs::path(Z520_BINARY_DIR) / "z520ctl";
  auto master = CChild::Start({ctl.string(), "--retries", "1", "--device", link.string(), "ping"}, true);
  ASSERT_TRUE(master);
  std::this_thread::sleep_for(300ms);  // the request is in, its answer due in seconds
  const auto start = std::chrono::steady_clock::now();
  sim->Signal(SIGTERM);
  ASSERT_TRUE(sim->Wait(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  master->Wait(10s);
}

// The program and z520ctl with no settings file meet without being told an address.
TEST_F(Z520SimProgram, MeetsTheToolAtItsDefaultAddress) {
  StartSim();
  const auto ctl = fs::path(Z520_BINARY_DIR) / "z520ctl";
  const std::string dataDir = (fs::path(testing::TempDir()) / "z520sim-default-address").string();
  fs::remove_all(dataDir);  // no settings file: the defaults
  fs::create_directories(dataDir);
  auto master = CChild::Start({ctl.string(), "--data-dir", dataDir, "--device", link.string(), "ping"}, true);
  ASSERT_TRUE(master);
  const std::string output = master->ReadAll(20s);
  const auto status = master->Wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << output;
  EXPECT_NE(output.find("Drive answered at address 0"), std::string::npos) << output;
}

// Standard input ending (a script's here-document, /dev/null) does not end the drive.
TEST_F(Z520SimProgram, KeepsServingAfterItsInputEnds) {
  StartSim();
  sim->CloseInput();
  EXPECT_FALSE(sim->Wait(300ms)) << "ended with its input";
  sim->Signal(SIGTERM);
  EXPECT_TRUE(sim->Wait(10s));
}

TEST_F(Z520SimProgram, RefusesBadOptions) {
  const std::vector<std::vector<std::string>> bad = {{"--baud", "1234"},  {"--address", "-1"}, {"--address", "248"},
                                                     {"--fault", "loud"}, {"--answer-delay"}, {"--frobnicate"}};
  for (const auto& args : bad) {
    std::vector<std::string> all{SimProgram().string()};
    all.insert(all.end(), args.begin(), args.end());
    auto child = CChild::Start(all, true);
    ASSERT_TRUE(child);
    const auto status = child->Wait(10s);
    ASSERT_TRUE(status) << args[0];
    EXPECT_EQ(WEXITSTATUS(*status), 2) << args[0];
  }
  auto help = CChild::Start({SimProgram().string(), "--help"}, false);
  ASSERT_TRUE(help);
  EXPECT_NE(help->ReadAll(10s).find("--realistic"), std::string::npos);
  EXPECT_EQ(help->Wait(10s), 0);
}

}  // namespace
