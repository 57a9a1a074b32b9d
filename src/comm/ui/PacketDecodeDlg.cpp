/*
 * Shows one decoded packet in a modeless window: four read-only single-line fields and a
 * multi-line details pane. ShowTraceRecord fetches a record from the trace, ShowRecord picks
 * request or response decoding by the record's direction, and ShowPacket fills the widgets. Packet
 * reads the widgets back into a DecodedPacket. The constructor, ShowPacket and Packet all walk the
 * kLineFields table, so index i always joins one label, one widget and one DecodedPacket member.
 */
#include "comm/ui/PacketDecodeDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <string>
#include <string_view>

#include "base/SettingsStore.h"
#include "comm/Trace.h"
#include "base/ui/DialogPosition.h"

namespace {

constexpr std::string_view kTitle = "Packet Decode";
constexpr std::string_view kPositionName = "PacketDecode";
constexpr int kDetailsLinesShown = 12;
constexpr int kFieldCharactersShown = 40;

// Pairs a row label with a pointer to the DecodedPacket string member that the row shows.
struct LineField {
  const char* label;
  std::string DecodedPacket::*text;
};
// Must have as many entries as m_lines, which is four.
constexpr std::array<LineField, 4> kLineFields = {{
    {"Name:", &DecodedPacket::name},
    {"Length:", &DecodedPacket::length},
    {"Address:", &DecodedPacket::address},
    {"Function:", &DecodedPacket::function},
}};

QString ToQString(const std::string& text) {
  // Passes the byte count, so the text needs no terminator; a string_view need not have one.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CPacketDecodeDlg::CPacketDecodeDlg(CSettingsStore* settings, QWidget* parent) : CPlacedDialog(kPositionName, parent) {
  setWindowTitle(ToQString(kTitle));
  setModal(false);

  auto* form = new QFormLayout;
  // Example: an average character width of 7 px gives a minimum field width of 7 × 40 = 280 px.
  const int fieldWidth = fontMetrics().averageCharWidth() * kFieldCharactersShown;
  for (std::size_t i = 0; i < kLineFields.size(); ++i) {
    m_lines[i] = new QLineEdit(this);
    m_lines[i]->setReadOnly(true);
    m_lines[i]->setMinimumWidth(fieldWidth);
    form->addRow(tr(kLineFields[i].label), m_lines[i]);
  }
  m_details = new QPlainTextEdit(this);
  m_details->setReadOnly(true);
  m_details->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Reserves room for 12 text lines before any text is loaded.
  m_details->setMinimumHeight(fontMetrics().lineSpacing() * kDetailsLinesShown);
  form->addRow(tr("Details:"), m_details);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  SetSettings(settings);
}

void CPacketDecodeDlg::ShowPacket(const DecodedPacket& packet) {
  for (std::size_t i = 0; i < kLineFields.size(); ++i) {
    m_lines[i]->setText(ToQString(packet.*kLineFields[i].text));
    // Puts the cursor back at the start, so a long value shows its beginning rather than its end.
    m_lines[i]->setCursorPosition(0);
  }
  m_details->setPlainText(ToQString(packet.details));
}

void CPacketDecodeDlg::ShowRecord(const TraceRecord& record) {
  ShowPacket(record.IsSent() ? DecodeRequest(record.Bytes()) : DecodeResponse(record.Bytes()));
}

bool CPacketDecodeDlg::ShowTraceRecord(const CTrace& trace, int64_t n) {
  TraceRecord record;
  // Returns before touching any widget, so the packet shown before stays on screen.
  if (!trace.GetRecord(n, record)) return false;
  ShowRecord(record);
  return true;
}

DecodedPacket CPacketDecodeDlg::Packet() const {
  DecodedPacket packet;
  // Reads the widget text back as UTF-8; any decoding done elsewhere is not redone here.
  for (std::size_t i = 0; i < kLineFields.size(); ++i) packet.*kLineFields[i].text = m_lines[i]->text().toStdString();
  packet.details = m_details->toPlainText().toStdString();
  return packet;
}
