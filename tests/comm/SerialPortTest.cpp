// The real port layer on a pseudo-terminal pair: the test holds the master end, the tool
// opens the slave device by path like any serial adapter.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "comm/Crc.h"
#include "comm/DriveModbusApi.h"
#include "comm/PortDevices.h"
#include "comm/PosixSerialLine.h"
#include "comm/StatusCodes.h"

namespace {

class PtyPair {
 public:
  PtyPair() {
    std::array<char, 256> name{};
    if (openpty(&master, &slave, name.data(), nullptr, nullptr) == 0) path = name.data();
  }
  ~PtyPair() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void Send(std::vector<uint8_t> bytes) const { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  int master = -1;
  int slave = -1;  // kept open so line settings persist between opens
  std::string path;
};

class CPtyDrive : public CDriveModbusApi {
 public:
  explicit CPtyDrive(const std::string& path) : CDriveModbusApi(1, 38400, 1, 1) { SetDevicePath(path); }
  int records = 0;

 protected:
  void OnTransaction(std::span<const uint8_t>, std::string_view, int, int64_t, int, int) override { ++records; }
};

TEST(SerialPort, OpenIsExclusiveAndIdempotent) {
  PtyPair pty;
  ASSERT_FALSE(pty.path.empty());
  CPtyDrive first(pty.path);
  ASSERT_TRUE(first.OpenPort());
  EXPECT_TRUE(first.OpenPort()) << "opening an open port changes nothing";

  CPtyDrive second(pty.path);
  EXPECT_FALSE(second.OpenPort());
  EXPECT_EQ(second.LastOpenError(), EBUSY);
  EXPECT_NE(second.OpenErrorAdvice().find("in use by another program"), std::string::npos);

  first.ClosePort();
  first.ClosePort();  // closing a closed port does nothing
  EXPECT_TRUE(second.OpenPort()) << "the lock goes with the close";
}

TEST(SerialPort, MissingDeviceExplainsItself) {
  CPtyDrive drive("/dev/z520-no-such-device");
  EXPECT_FALSE(drive.OpenPort());
  EXPECT_EQ(drive.LastOpenError(), ENOENT);
  EXPECT_NE(SerialOpenAdvice(EACCES, "/dev/ttyUSB0").find("dialout"), std::string::npos);
}

TEST(SerialPort, LineSettingsAreRestoredOnClose) {
  PtyPair pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  before.c_lflag |= ECHO | ICANON;
  cfsetospeed(&before, B1200);
  cfsetispeed(&before, B1200);
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);

  {
    CPtyDrive drive(pty.path);
    ASSERT_TRUE(drive.OpenPort());
    termios during{};
    ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u) << "raw while open";
    EXPECT_EQ(during.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_TRUE(during.c_cflag & PARODD);
    EXPECT_EQ(cfgetospeed(&during), speed_t{B38400});
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame) {
  const uint16_t crc = ComputeCrc(frame);
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  return frame;
}

TEST(SerialPort, TransactOverPtyPurgesStaleBytesAndTimesOut) {
  PtyPair pty;
  CPtyDrive drive(pty.path);
  ASSERT_TRUE(drive.OpenPort());
  const std::vector<uint8_t> request = {0x01, 0x03, 0x07, 0xD0, 0x00, 0x02};
  const auto answer = WithCrc({0x01, 0x03, 0x04, 0x00, 0x00, 0x01, 0xF4});

  // Stale bytes from an earlier exchange must not be taken for the answer.
  pty.Send({0x55, 0x66, 0x77});
  usleep(20000);
  std::thread responder([&] {
    std::array<uint8_t, 64> got{};
    size_t n = 0;
    while (n < 8) {
      const ssize_t r = read(pty.master, got.data() + n, got.size() - n);
      if (r <= 0) return;
      n += static_cast<size_t>(r);
    }
    if (std::vector<uint8_t>(got.begin(), got.begin() + 8) == WithCrc(request)) pty.Send(answer);
  });
  std::array<uint8_t, 256> buffer{};
  EXPECT_EQ(drive.Transact(request, buffer, 9, 0, 0, "read"), status::kSuccess);
  responder.join();

  // Nobody answers now: a read of the head times out, twice per attempt.
  EXPECT_EQ(drive.Transact(request, buffer, 9, 0, 0, "read"), status::kNoResponse);
  EXPECT_EQ(drive.records, 4);
}

TEST(PortDevices, MappingLayers) {
  CPortDevices devices;
  EXPECT_EQ(devices.Path(1), "/dev/ttyUSB0");
  EXPECT_EQ(devices.Path(8), "/dev/ttyUSB7");
  EXPECT_EQ(devices.Path(9), "/dev/ttyACM0");
  EXPECT_EQ(devices.Path(17), "/dev/ttyS0");
  EXPECT_EQ(devices.Path(40), "/dev/ttyS23");
  devices.SetFromSettings(3, "/dev/serial/by-id/usb-drive");
  EXPECT_EQ(devices.DisplayName(3), "COM3 (/dev/serial/by-id/usb-drive)");
  EXPECT_TRUE(devices.ParseOverride("3=/tmp/pty"));
  EXPECT_EQ(devices.Path(3), "/tmp/pty") << "the command line wins over the settings";
  for (const char* bad : {"3", "=x", "41=/dev/x", "0=/dev/x", "3x=/dev/x", "3="}) EXPECT_FALSE(devices.ParseOverride(bad)) << bad;
}

TEST(PortDevices, EnumerationCountsHeldPortsAsPresent) {
  PtyPair pty;
  CPtyDrive holder(pty.path);
  ASSERT_TRUE(holder.OpenPort());
  PortDevices().SetOverride(39, pty.path);
  PortDevices().SetOverride(38, "/dev/z520-no-such-device");
  const auto ports = EnumerateComPorts();
  EXPECT_NE(std::find(ports.begin(), ports.end(), 39u), ports.end());
  EXPECT_EQ(std::find(ports.begin(), ports.end(), 38u), ports.end());
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
}

}  // namespace

// Bytes that come one at a time at 9600 baud are gathered whole; a frame that stops short
// ends the read at its time-out, not after the wire time of all the bytes asked for.
TEST(SerialPort, ReadGathersPacedBytesAndKeepsItsTimeOut) {
  PtyPair pty;
  SerialOpenResult opened;
  auto line = CPosixSerialLine::Open(pty.path, 9600, opened);
  ASSERT_TRUE(line) << opened.error;

  std::thread trickle([&] {
    for (uint8_t b = 1; b <= 9; ++b) {
      pty.Send({b});
      usleep(1146);  // one character at 9600 baud, 8O1
    }
  });
  std::array<uint8_t, 9> frame{};
  EXPECT_EQ(line->ReadWithin(frame, 200), 9U);
  trickle.join();
  EXPECT_EQ(frame, (std::array<uint8_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  pty.Send({0x42});
  std::vector<uint8_t> many(2000);  // 2.3 s of wire time at 9600 baud
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(line->ReadWithin(many, 30), 1U);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// A serial port's write returns once the request is buffered; the drive sees it only after the
// line has carried it. The wait for the answer counts from then: a 91-byte request at 9600
// baud takes 104 ms, and an answer 110 ms after the write is still in time for a 25 ms wait.
TEST(SerialPort, WaitForTheAnswerStartsWhenTheRequestHasLeftTheLine) {
  PtyPair pty;
  SerialOpenResult opened;
  auto line = CPosixSerialLine::Open(pty.path, 9600, opened);
  ASSERT_TRUE(line) << opened.error;
  const std::vector<uint8_t> request(91, 0x55);
  line->Write(request);
  std::thread drive([&] {
    usleep(110000);
    pty.Send({0x01});
  });
  std::array<uint8_t, 1> answer{};
  EXPECT_EQ(line->ReadWithin(answer, 25), 1U);
  drive.join();
}
