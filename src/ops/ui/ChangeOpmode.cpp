/*
 * Builds the operating-mode dialog: the current mode's text in bold, the caller's question, and
 * two switch buttons. Both buttons are always shown, but each is enabled only as
 * ChangeOpmodeButtonsFor allows for the current mode.
 */
#include "ops/ui/ChangeOpmode.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ops/Jog.h"

CChangeOpmode::CChangeOpmode(int currentMode, const QString& question, CSettingsStore* settings, QWidget* parent)
    : CPlacedDialog("ChangeOpmode", parent) {
  setWindowTitle("Change Operating Mode");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Operating mode is currently set to ", this));
  const std::string_view text = OpmodeText(currentMode);
  auto* mode = new QLabel(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), this);
  QFont bold = mode->font();
  bold.setBold(true);
  mode->setFont(bold);
  // The object name lets the mode label be found with findChild.
  mode->setObjectName("currentMode");
  layout->addWidget(mode);
  auto* questionLabel = new QLabel(question, this);
  questionLabel->setWordWrap(true);
  layout->addWidget(questionLabel);

  const auto offered = ChangeOpmodeButtonsFor(currentMode);
  auto* buttons = new QDialogButtonBox(this);
  auto* motionTasks = buttons->addButton("Switch to Motion Task Mode", QDialogButtonBox::ActionRole);
  auto* digitalVelocity = buttons->addButton("Switch to Digital Velocity Mode", QDialogButtonBox::ActionRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  motionTasks->setEnabled(offered.motionTasks);
  digitalVelocity->setEnabled(offered.digitalVelocity);
  // Each switch button ends the dialog through done() with its own result code; Cancel goes
  // through rejected to reject(), so exec() returns Rejected.
  connect(motionTasks, &QPushButton::clicked, this, [this] { done(kSwitchToMotionTasks); });
  connect(digitalVelocity, &QPushButton::clicked, this, [this] { done(kSwitchToDigitalVelocity); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  SetSettings(settings);
}
