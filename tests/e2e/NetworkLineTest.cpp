// Drives behind a serial server: ser2net bridges the simulated drive's pseudo-terminal to TCP,
// as a raw tunnel and as telnet with COM port control (RFC 2217).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Subprocess.h"
#include "comm/DriveApi.h"
#include "sim/SimulatedDrive.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> FindSer2net() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net", "/usr/local/bin/ser2net"})
    if (::access(path, X_OK) == 0) return path;
  return std::nullopt;
}

// A port nobody listens on now; ser2net takes it a moment later.
int FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Checked without connecting: ser2net opens the device for every connection, and one it is
// still closing when the next opens the same device can spoil the line for the next.
bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
  ::close(fd);
  return taken;
}

// ser2net in the foreground on two free ports of 127.0.0.1 for one device: a raw port whose
// line the server sets to the drive's 38400 8O1, and an RFC 2217 port left at 9600 8N1, so that
// only the client's own settings let the drive understand it.
class CSer2net {
 public:
  CSer2net(const std::string& program, const std::string& device, int raw = FreeTcpPort(), int rfc2217 = FreeTcpPort())
      : rawPort(raw), rfc2217Port(rfc2217), m_folder(MakeFolder()) {
    const fs::path config = m_folder / "ser2net.yaml";
    std::ofstream(config) << "%YAML 1.1\n---\n"
                          << "connection: &raw\n  accepter: tcp,127.0.0.1," << rawPort
                          << "\n  connector: serialdev," << device << ",38400o81,local\n"
                          << "connection: &rfc2217\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Port
                          << "\n  connector: serialdev," << device << ",9600n81,local\n";
    m_process.emplace(std::vector<std::string>{program, "-n", "-d", "-c", config.string()});
  }
  ~CSer2net() {
    m_process.reset();
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }
  bool Ready() const {
    for (int i = 0; i < 100; ++i) {
      if (Listening(rawPort) && Listening(rfc2217Port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Stop() { m_process.reset(); }

  const int rawPort;
  const int rfc2217Port;

 private:
  static fs::path MakeFolder() {
    const fs::path folder = fs::temp_directory_path() / ("z520-ser2net-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
  }
  fs::path m_folder;
  std::optional<CSubprocess> m_process;
};

struct CtlRun {
  int exitCode;
  std::string output;
};

CtlRun Ctl(const std::string& arguments) {
  const std::string dataDir = (fs::temp_directory_path() / "z520ctl-network-test").string();
  fs::create_directories(dataDir);
  const std::string command = std::string(Z520_BINARY_DIR) + "/z520ctl --data-dir " + dataDir + " " + arguments + " 2>&1";
  CtlRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

CPDIDValue Value(const char* name, const char* text) {
  const uint32_t type = CParameter::TypeFromNumber(static_cast<uint32_t>(CParameter::NumberFromName(name)));
  CPDIDValue value;
  UserValueError error;
  EXPECT_TRUE(CPDIDValue::ParseUserValue(type, text, value, error)) << name << " " << text;
  return value;
}

TEST(NetworkLine, ReadsAndWritesThroughSer2netInBothModes) {
  const auto program = FindSer2net();
  if (!program) GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net): the serial server tests are skipped";
  SimDriveOptions driveOptions;
  driveOptions.address = 1;
  CSimulatedDrive sim(driveOptions);
  ASSERT_TRUE(sim.Start());
  CSer2net server(*program, sim.DevicePath());
  ASSERT_TRUE(server.Ready()) << "ser2net did not take its ports";

  for (const std::string& device : {"tcp:127.0.0.1:" + std::to_string(server.rawPort),
                                   "rfc2217:127.0.0.1:" + std::to_string(server.rfc2217Port)}) {
    CDriveApi drive(1, 38400, 1, 3, CDriveApi::Waits{});
    drive.SetDevicePath(device);
    CDriveLock lock(drive);
    ASSERT_TRUE(drive.Connect()) << device << ": " << drive.OpenErrorAdvice();
    CPDIDValue value;
    ASSERT_TRUE(drive.ReadPDID(1017, value)) << device << ": status " << drive.LastStatus();
    EXPECT_EQ(value.Text(), "4");
    // -1 puts 0xFF bytes into the request and the answer, which telnet must carry doubled.
    for (const char* text : {"-1", "-256", "17"}) {
      ASSERT_TRUE(drive.WritePDIDByName("ANOFF1", Value("ANOFF1", text))) << device << " " << text;
      ASSERT_TRUE(drive.ReadPDIDByName("ANOFF1", value)) << device << " " << text;
      EXPECT_EQ(value.Text(), text) << device;
    }
    int right = 0;
    for (int i = 0; i < 40; ++i) right += drive.ReadPDIDByName("DPoles", value) && value.Text() == "4";
    EXPECT_EQ(right, 40) << device;
    drive.ClosePort();
    // As above: ser2net ends one connection on the device before the next one starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // The command line takes the same names, and a port's CommPortDeviceN may name one too.
  const auto read = Ctl("--device rfc2217:127.0.0.1:" + std::to_string(server.rfc2217Port) + " --address 1 read DPoles");
  EXPECT_EQ(read.exitCode, 0) << read.output;
  EXPECT_NE(read.output.find("DPoles (1017) = 4"), std::string::npos) << read.output;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto mapped = Ctl("--port-device 7=tcp:127.0.0.1:" + std::to_string(server.rawPort) + " --port 7 --address 1 read DPoles");
  EXPECT_EQ(mapped.exitCode, 0) << mapped.output;

  // A raw port does not speak telnet: asked for COM port control it is refused with advice.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto wrong = Ctl("--device rfc2217:127.0.0.1:" + std::to_string(server.rawPort) + " --address 1 ping");
  EXPECT_EQ(wrong.exitCode, 3) << wrong.output;
  EXPECT_NE(wrong.output.find("use tcp:127.0.0.1:" + std::to_string(server.rawPort)), std::string::npos) << wrong.output;
}

TEST(NetworkLine, ALostConnectionIsSeenAndTheDriveIsReachedAgainWhenTheServerIsBack) {
  const auto program = FindSer2net();
  if (!program) GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net): the serial server tests are skipped";
  SimDriveOptions driveOptions;
  driveOptions.address = 1;
  CSimulatedDrive sim(driveOptions);
  ASSERT_TRUE(sim.Start());
  auto server = std::make_unique<CSer2net>(*program, sim.DevicePath());
  ASSERT_TRUE(server->Ready());
  const int port = server->rawPort;

  CDriveApi drive(1, 38400, 1, 3, CDriveApi::Waits{});
  drive.SetDevicePath("tcp:127.0.0.1:" + std::to_string(port));
  CDriveLock lock(drive);
  ASSERT_TRUE(drive.Connect());
  CPDIDValue value;
  ASSERT_TRUE(drive.ReadPDID(1017, value));
  server.reset();
  EXPECT_FALSE(drive.ReadPDID(1018, value));
  EXPECT_TRUE(drive.CloseIfDeviceGone());
  EXPECT_FALSE(drive.Connect()) << "nobody listens now";
  EXPECT_NE(drive.OpenErrorAdvice().find("refused the connection"), std::string::npos) << drive.OpenErrorAdvice();

  server = std::make_unique<CSer2net>(*program, sim.DevicePath(), port);
  ASSERT_TRUE(server->Ready());
  ASSERT_TRUE(drive.Connect()) << drive.OpenErrorAdvice();
  ASSERT_TRUE(drive.ReadPDID(1017, value)) << "status " << drive.LastStatus();
  EXPECT_EQ(value.Text(), "4");
}

struct RefusedCase {
  const char* device;
  const char* advice;
};

TEST(NetworkLine, AnUnreachableServerIsReportedWithWhatToDo) {
  const std::string closed = "tcp:127.0.0.1:" + std::to_string(FreeTcpPort());
  const RefusedCase cases[] = {
      {closed.c_str(), "refused the connection"},
      {"tcp:127.0.0.1", "is no network port: write tcp:HOST:PORT"},
      {"rfc2217:no-such-host.invalid:4001", "no-such-host.invalid is not known"},
  };
  for (const auto& c : cases) {
    const auto run = Ctl(std::string("--device ") + c.device + " ping");
    EXPECT_EQ(run.exitCode, 3) << c.device << ": " << run.output;
    EXPECT_NE(run.output.find(c.advice), std::string::npos) << c.device << ": " << run.output;
  }
}

}  // namespace
