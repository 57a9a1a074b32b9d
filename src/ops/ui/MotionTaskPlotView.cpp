/*
 * Keeps copies of a motion task record, its table and the gearing values, builds a CMotionTaskPlot
 * from them at the widget's size, and paints it through CQtPlotPainter. SetProfile and every
 * resize rebuild the plot; paintEvent and Picture only draw the plot already built. Export asks
 * for a path, adds the chosen format's suffix when the name has none, and hands the path to
 * ExportTo. ExportTo writes JPEG from Picture, or SVG from MotionTaskPlotSvg fed with a fresh
 * Input.
 */
#include "ops/ui/MotionTaskPlotView.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>

#include "base/AtomicFile.h"
#include "base/ui/ExportFileDialog.h"
#include "base/ui/JpegFile.h"
#include "base/ui/QtPlotPainter.h"
#include "params/MotionTaskTable.h"

namespace {
// Below this width the plot's fonts are halved.
constexpr int kSmallFontWidth = 360;

// In the order of the filter list; the index is remembered.
const QStringList kExportFilters = {"JPEG image (*.jpg)", "Scalable vector graphics (*.svg)"};
// These follow kExportFilters' order, and Export clamps the filter index into 0..1 before
// indexing.
constexpr const char* kExportSuffixes[] = {"jpg", "svg"};
// These are the settings keys under which the last folder and filter are remembered.
const ExportDialogKeys kExportKeys{"MotionTaskExportDirectory", "MotionTaskExportFilter"};

// The test is not case-sensitive, so "plot.SVG" counts as SVG.
bool IsSvgPath(const QString& path) { return QFileInfo(path).suffix().compare("svg", Qt::CaseInsensitive) == 0; }
bool IsJpegPath(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  return suffix.compare("jpg", Qt::CaseInsensitive) == 0 || suffix.compare("jpeg", Qt::CaseInsensitive) == 0;
}
}  // namespace

CMotionTaskPlotView::CMotionTaskPlotView(CSettingsStore* settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Rebuild();
}

void CMotionTaskPlotView::SetProfile(const CMotionTask& record, const CMotionTaskTable& table, bool showLinked,
                                     double pgeari, double pgearo) {
  m_record = record;
  m_table = table;
  m_showLinked = showLinked;
  m_pgeari = pgeari;
  m_pgearo = pgearo;
  Rebuild();
  update();
}

CMotionTaskPlot::Input CMotionTaskPlotView::Input() const {
  CMotionTaskPlot::Input input;
  // Input points into members, so it is only valid while the view lives and until the next
  // SetProfile.
  input.record = &m_record;
  input.table = &m_table;
  input.showLinked = m_showLinked;
  input.pgeari = m_pgeari;
  input.pgearo = m_pgearo;
  input.width = width();
  input.height = height();
  // For example, a width of 300 gives small fonts, and a width of 360 gives normal ones.
  input.smallFonts = width() < kSmallFontWidth;
  // Colours are reloaded on each build, so a changed scheme shows at the next rebuild.
  input.colours = MotionTaskPlotColours::Load(m_settings);
  return input;
}

void CMotionTaskPlotView::Rebuild() { m_plot.Build(Input()); }

void CMotionTaskPlotView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The plot is rebuilt at the new width and height, so the next paint matches the widget.
  Rebuild();
}

void CMotionTaskPlotView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  CQtPlotPainter layer(painter);
  m_plot.Draw(layer);
}

QImage CMotionTaskPlotView::Picture() const {
  // The size is at least 1×1, which keeps a collapsed view from giving an empty image. The black
  // fill lies under the drawing.
  QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  CQtPlotPainter layer(painter);
  m_plot.Draw(layer);
  return image;
}

bool CMotionTaskPlotView::ExportTo(const std::string& path, std::string& message) const {
  // Any name not ending in svg goes to the JPEG writer.
  if (!IsSvgPath(QString::fromStdString(path))) return WriteJpegFile(Picture(), path, message);
  // A returned error means the write failed; its message is folded into the text the caller shows.
  if (const auto error = ReplaceFileAtomically(path, MotionTaskPlotSvg(Input()))) {
    message = "Unable to open SVG file " + path + " (" + error.message() + ")";
    return false;
  }
  return true;
}

void CMotionTaskPlotView::Export() {
  const auto choice = AskExportPath(this, "Export Motion Task Profile", kExportFilters, {}, m_settings, kExportKeys);
  if (!choice) return;
  // For example, "profile" chosen under the SVG filter (index 1) becomes "profile.svg", while
  // "profile.jpeg" is kept as it is.
  QString path = choice->path;
  // A name without a known ending gets the one of the format it was chosen under.
  if (!IsSvgPath(path) && !IsJpegPath(path))
    path += QString(".") + kExportSuffixes[std::clamp(choice->filterIndex, 0, 1)];
  std::string message;
  if (!ExportTo(path.toStdString(), message))
    QMessageBox::warning(this, "Export Motion Task Profile", QString::fromStdString(message));
}

void CMotionTaskPlotView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* exportPlot = menu.addAction("Export Plot...");
  // exec blocks until the menu closes, and it returns null when the menu is dismissed.
  if (menu.exec(event->globalPos()) == exportPlot) Export();
}
