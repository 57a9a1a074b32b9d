/*
 * Stacks two pages: a picture that shows whether a drive is present, and the communication
 * history. Each of the picture page's two JPEG resources is decoded only the first time it is
 * needed. The page repaints when the detection state changes.
 */
#include "app/ui/Z520View.h"

#include <QPainter>

#include "app/ui/JpegImage.h"
#include "comm/ui/HistoryView.h"

// Paints one of the two built-in pictures, scaled to fit and centred; each is decoded once.
class CZ520View::CPicture : public QWidget {
 public:
  explicit CPicture(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x2b, 0x36, 0x45));
    setPalette(p);
  }
  void SetDriveDetected(bool detected) {
    // The repaint is skipped only when the state is unchanged and its image is already loaded;
    // otherwise update() leads to paintEvent, which loads the image.
    if (detected == m_detected && !Current().isNull()) return;
    m_detected = detected;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QImage& image = Current();
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize scaled = image.size().scaled(size(), Qt::KeepAspectRatio);
    // Centred in the widget: a 400x300 image in a 200x200 widget scales to 200x150 and is drawn at
    // (0, 25).
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    painter.drawImage(target, image);
  }

 private:
  const QImage& Current() {
    QImage& cached = m_detected ? m_detectedImage : m_absentImage;
    // A failed decode leaves the cache null, so it is tried again on the next paint.
    if (cached.isNull()) cached = LoadJpeg(m_detected ? ":/pictures/drive_detected.jpg" : ":/pictures/no_drive.jpg");
    return cached;
  }
  bool m_detected = false;
  QImage m_detectedImage;
  QImage m_absentImage;
};

CZ520View::CZ520View(CTrace& trace, QWidget* parent)
    : QStackedWidget(parent), m_picture(new CPicture(this)), m_history(new CHistoryView(trace, this)) {
  addWidget(m_picture);
  addWidget(m_history);
}

// The cast gives both branches of the conditional the same type.
void CZ520View::SetShowHistory(bool show) { setCurrentWidget(show ? static_cast<QWidget*>(m_history) : m_picture); }
bool CZ520View::ShowsHistory() const { return currentWidget() == m_history; }
void CZ520View::SetDriveDetected(bool detected) { m_picture->SetDriveDetected(detected); }
