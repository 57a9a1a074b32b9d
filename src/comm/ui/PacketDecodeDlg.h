#pragma once

#include <array>
#include <cstdint>

#include "comm/PacketDecoder.h"
#include "base/ui/DialogPosition.h"

class CSettingsStore;
class CTrace;
class QLineEdit;
class QPlainTextEdit;
struct TraceRecord;

// The modeless "Packet Decode" window: the decoding of the history record the operator
// picked, in five read-only fields. Remembers where it was put in the settings, when it
// is given them.
class CPacketDecodeDlg : public CPlacedDialog {
  Q_OBJECT

 public:
  // settings may be null; it must outlive the window otherwise.
  explicit CPacketDecodeDlg(CSettingsStore* settings, QWidget* parent = nullptr);

  void ShowPacket(const DecodedPacket& packet);
  // A sent frame is decoded as a request, a received one as a response.
  void ShowRecord(const TraceRecord& record);
  // False, with the fields left as they were, when record n is no longer kept.
  bool ShowTraceRecord(const CTrace& trace, int64_t n);
  // What the fields show.
  DecodedPacket Packet() const;

 private:
  std::array<QLineEdit*, 4> m_lines{};  // name, length, address, function
  QPlainTextEdit* m_details = nullptr;
};
