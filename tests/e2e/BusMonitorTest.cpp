// z520ctl monitor on a line where another program is master: a relay carries the traffic
// between the master's pseudo-terminal and the simulated drive's, and copies every byte to a
// third pseudo-terminal, where the monitor listens as a second adapter on the pair would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "Subprocess.h"
#include "comm/PosixSerialLine.h"
#include "sim/SimulatedDrive.h"

namespace {

namespace fs = std::filesystem;

// A pseudo-terminal in raw mode from the start, so that nothing written before its user sets
// it up is taken for terminal input.
struct RawPty {
  RawPty() {
    termios raw{};
    cfmakeraw(&raw);
    std::array<char, 256> name{};
    if (openpty(&master, &slave, name.data(), &raw, nullptr) == 0) path = name.data();
  }
  ~RawPty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  int master = -1;
  int slave = -1;  // held open so the device stays while its user opens and closes it
  std::string path;
};

class CTeeRelay {
 public:
  explicit CTeeRelay(const std::string& drivePath) {
    m_drive = ::open(drivePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_drive >= 0) ConfigureRawLine(m_drive, 38400);
    m_thread = std::thread([this] { Run(); });
  }
  ~CTeeRelay() {
    m_stop = true;
    m_thread.join();
    if (m_drive >= 0) ::close(m_drive);
  }
  const std::string& MasterPath() const { return m_masterSide.path; }
  const std::string& MonitorPath() const { return m_monitorSide.path; }

 private:
  void Run() {
    std::array<uint8_t, 512> chunk{};
    while (!m_stop) {
      std::array<pollfd, 2> fds{{{m_masterSide.master, POLLIN, 0}, {m_drive, POLLIN, 0}}};
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        const ssize_t n = ::read(fds[i].fd, chunk.data(), chunk.size());
        if (n <= 0) continue;
        const int to = i == 0 ? m_drive : m_masterSide.master;
        [[maybe_unused]] ssize_t w = ::write(to, chunk.data(), static_cast<size_t>(n));
        w = ::write(m_monitorSide.master, chunk.data(), static_cast<size_t>(n));
      }
    }
  }

  RawPty m_masterSide;
  RawPty m_monitorSide;
  int m_drive = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

std::string RunCtl(const std::string& arguments, int& exitCode) {
  FILE* pipe = ::popen((std::string(Z520_BINARY_DIR) + "/z520ctl " + arguments + " 2>&1 < /dev/null").c_str(), "r");
  std::string output;
  std::array<char, 512> buffer{};
  while (pipe != nullptr && std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  const int status = pipe != nullptr ? ::pclose(pipe) : -1;
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BusMonitor, ShowsAndLogsTheFramesOfAnotherMaster) {
  SimDriveOptions driveOptions;
  driveOptions.address = 1;
  SimLineOptions lineOptions;
  lineOptions.pace = true;  // the drive's answers at wire timing, as the monitor would hear them
  CSimulatedDrive sim(driveOptions, lineOptions);
  ASSERT_TRUE(sim.Start());
  CTeeRelay relay(sim.DevicePath());
  ASSERT_FALSE(relay.MasterPath().empty());

  const fs::path folder = fs::temp_directory_path() / ("z520-monitor-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path csv = folder / "bus.csv";
  const std::string dataDir = "--data-dir " + folder.string();
  CSubprocess monitor({std::string(Z520_BINARY_DIR) + "/z520ctl", "--data-dir", folder.string(), "--device",
                       relay.MonitorPath(), "monitor", "--seconds", "60", "--csv", csv.string()});
  ASSERT_TRUE(monitor.Started());
  EXPECT_NE(monitor.ReadLine().find("Listening on " + relay.MonitorPath() + " at 38400 baud"), std::string::npos);

  int exitCode = -1;
  const std::string master = RunCtl(dataDir + " --device " + relay.MasterPath() + " --address 1 read DPoles VLIMP", exitCode);
  ASSERT_EQ(exitCode, 0) << master;

  // The last answer's row in the log says the monitor has heard everything; Ctrl-C then ends it.
  const std::string lastAnswer = ",response,1,3,9,ok,01 03 04 45 3B 80 00";
  for (int i = 0; i < 100 && ReadFile(csv).find(lastAnswer) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  monitor.Terminate();
  std::string heard;
  for (std::string line = monitor.ReadLine(); !line.empty(); line = monitor.ReadLine()) heard += line + "\n";
  std::istringstream lines(heard);
  std::vector<std::string> headers;
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("    ")) headers.push_back(line);
  // DPoles is register 2034 (0x07F2), VLIMP 580 (0x0244); 4 and the float 3000 come back.
  // A master that repeats a request whose answer was slow (a loaded computer) adds frames;
  // these four must be there, in this order, whatever else was heard.
  const char* expected[] = {"request  address 1  01 03 07 F2 00 02", "response  address 1  01 03 04 00 00 00 04",
                            "request  address 1  01 03 02 44 00 02", "response  address 1  01 03 04 45 3B 80 00"};
  size_t found = 0;
  for (const auto& header : headers) {
    if (found < 4 && header.find(expected[found]) != std::string::npos) ++found;
    EXPECT_EQ(header[2], ':') << "a time of day first: " << header;
  }
  EXPECT_EQ(found, 4u) << heard;
  EXPECT_NE(heard.find("Read register request"), std::string::npos) << heard;

  const std::string log = ReadFile(csv);
  EXPECT_TRUE(log.starts_with("time,seconds,direction,address,function,length,crc,bytes,decoded\r\n")) << log;
  size_t rows = 0;
  for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++rows;
  EXPECT_EQ(rows, headers.size() + 1) << "the header line, then one row a frame:\n" << log;
  EXPECT_NE(log.find(lastAnswer), std::string::npos) << log;

  // The log is never replaced unasked: off a terminal the monitor refuses and says how.
  const std::string again = RunCtl(dataDir + " --device " + relay.MonitorPath() + " monitor --count 1 --csv " + csv.string(), exitCode);
  EXPECT_EQ(exitCode, 2) << again;
  EXPECT_NE(again.find("exists; add --yes to replace it"), std::string::npos) << again;
  EXPECT_EQ(ReadFile(csv), log);
  fs::remove_all(folder);
}

}  // namespace
