#include "comm/ui/PacketDecodeDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <string_view>

#include "app/SettingsFile.h"
#include "comm/Trace.h"

namespace {

constexpr std::string_view kTitle = "Packet Decode";
constexpr std::string_view kPositionKeyX = "PacketDecodeX";
constexpr std::string_view kPositionKeyY = "PacketDecodeY";
constexpr int kDetailsLinesShown = 12;
constexpr int kFieldCharactersShown = 40;

struct LineField {
  const char* label;
  std::string DecodedPacket::*text;
};
constexpr std::array<LineField, 4> kLineFields = {{
    {"Name:", &DecodedPacket::name},
    {"Length:", &DecodedPacket::length},
    {"Address:", &DecodedPacket::address},
    {"Function:", &DecodedPacket::function},
}};

QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The template carries the keys with empty values until a position was first stored.
std::optional<int> ReadPosition(CSettingsFile& settings, std::string_view key) {
  const std::optional<std::string> text = settings.GetValue(key);
  if (!text || text->empty()) return std::nullopt;
  int value = 0;
  settings.ExchangeInt(ExchangeDirection::Load, key, value);
  return value;
}

}  // namespace

CPacketDecodeDlg::CPacketDecodeDlg(CSettingsFile* settings, QWidget* parent) : QDialog(parent), m_settings(settings) {
  setWindowTitle(ToQString(kTitle));
  setModal(false);

  auto* form = new QFormLayout;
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
  m_details->setMinimumHeight(fontMetrics().lineSpacing() * kDetailsLinesShown);
  form->addRow(tr("Details:"), m_details);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  RestorePosition();
}

void CPacketDecodeDlg::ShowPacket(const DecodedPacket& packet) {
  for (std::size_t i = 0; i < kLineFields.size(); ++i) {
    m_lines[i]->setText(ToQString(packet.*kLineFields[i].text));
    m_lines[i]->setCursorPosition(0);
  }
  m_details->setPlainText(ToQString(packet.details));
}

void CPacketDecodeDlg::ShowRecord(const TraceRecord& record) {
  ShowPacket(record.IsSent() ? DecodeRequest(record.Bytes()) : DecodeResponse(record.Bytes()));
}

bool CPacketDecodeDlg::ShowTraceRecord(const CTrace& trace, int64_t n) {
  TraceRecord record;
  if (!trace.GetRecord(n, record)) return false;
  ShowRecord(record);
  return true;
}

DecodedPacket CPacketDecodeDlg::Packet() const {
  DecodedPacket packet;
  for (std::size_t i = 0; i < kLineFields.size(); ++i) packet.*kLineFields[i].text = m_lines[i]->text().toStdString();
  packet.details = m_details->toPlainText().toStdString();
  return packet;
}

void CPacketDecodeDlg::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  if (isVisible()) StorePosition();
}

void CPacketDecodeDlg::hideEvent(QHideEvent* event) {
  StorePosition();
  QDialog::hideEvent(event);
}

// A position on a screen that is no longer attached would open the window out of reach.
void CPacketDecodeDlg::RestorePosition() {
  if (m_settings == nullptr) return;
  const std::optional<int> x = ReadPosition(*m_settings, kPositionKeyX);
  const std::optional<int> y = ReadPosition(*m_settings, kPositionKeyY);
  if (!x || !y) return;
  const QPoint position(*x, *y);
  if (QGuiApplication::screenAt(position) == nullptr) return;
  move(position);
}

void CPacketDecodeDlg::StorePosition() {
  if (m_settings == nullptr) return;
  QPoint position = pos();
  m_settings->ExchangeInt(ExchangeDirection::Save, kPositionKeyX, position.rx());
  m_settings->ExchangeInt(ExchangeDirection::Save, kPositionKeyY, position.ry());
}
