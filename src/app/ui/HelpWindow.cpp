/*
 * Loads an HTML manual into a text browser and builds three navigation tabs from it: Contents from
 * each second-level heading that has an id, Index from a hidden keyword block, and Search over a
 * plain-text copy of each section. LoadDocument feeds one HTML string to the browser (with the
 * keyword block removed) and to FillContents and FillIndex, which fill the lists and
 * m_plainByAnchor. Every list item carries its anchor under kAnchorRole. Clicking or activating an
 * item passes that anchor to GoTo, which scrolls the browser to it.
 */
#include "app/ui/HelpWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Each list item keeps its target anchor in this role; items without it (the "no topic" line) give
// an empty anchor, which GoTo ignores.
constexpr int kAnchorRole = Qt::UserRole;
constexpr const char* kBuiltInManual = ":/help/Z520OCTools.html";

QListWidgetItem* AddEntry(QListWidget* list, const QString& text, const QString& anchor) {
  auto* item = new QListWidgetItem(text, list);
  item->setData(kAnchorRole, anchor);
  return item;
}

// Strips tags and decodes entities by letting a throwaway QTextDocument parse the fragment.
QString PlainText(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return document.toPlainText();
}

}  // namespace

// The keyword block feeds the Index tab; the browser ignores "hidden" and would show it.
QString WithoutIndexKeywords(const QString& html) {
  // Non-greedy, so the block ends at the first closing div tag after its opening tag;
  // DotMatchesEverything lets it span lines.
  static const QRegularExpression block(R"re(<div id="index-keywords"[^>]*>.*?</div>)re",
                                        QRegularExpression::DotMatchesEverythingOption);
  return QString(html).remove(block);
}

CHelpWindow::CHelpWindow(const QString& path, QWidget* parent)
    : QDialog(parent),
      m_tabs(new QTabWidget),
      m_contents(new QListWidget),
      m_index(new QListWidget),
      m_searchText(new QLineEdit),
      m_searchResults(new QListWidget),
      m_browser(new QTextBrowser) {
  // The Search tab is the third one added, which is why goToItem checks for index 2 and the Page
  // enum values match the tab order.
  setWindowTitle("Z520 OC Tools Help");
  resize(900, 600);
  m_tabs->addTab(m_contents, "Contents");
  m_tabs->addTab(m_index, "Index");
  auto* searchPage = new QWidget;
  auto* searchLayout = new QVBoxLayout(searchPage);
  m_searchText->setPlaceholderText("Words to find");
  m_searchText->setClearButtonEnabled(true);
  searchLayout->addWidget(m_searchText);
  searchLayout->addWidget(m_searchResults);
  m_tabs->addTab(searchPage, "Search");

  auto* splitter = new QSplitter;
  splitter->addWidget(m_tabs);
  splitter->addWidget(m_browser);
  splitter->setStretchFactor(1, 3);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(splitter);

  // A highlight is passed only from the Search tab, so clicking an entry there also selects the
  // searched words in the page.
  const auto goToItem = [this](QListWidgetItem* item) {
    if (item) GoTo(item->data(kAnchorRole).toString(), m_tabs->currentIndex() == 2 ? m_searchText->text() : QString());
  };
  for (auto* list : {m_contents, m_index, m_searchResults}) {
    connect(list, &QListWidget::itemActivated, this, goToItem);
    connect(list, &QListWidget::itemClicked, this, goToItem);
  }
  connect(m_searchText, &QLineEdit::returnPressed, this, [this] { Search(m_searchText->text()); });
  // Searching follows each keystroke; Return only runs the same search again.
  connect(m_searchText, &QLineEdit::textChanged, this, &CHelpWindow::Search);
  LoadDocument(path);
}

void CHelpWindow::LoadDocument(const QString& path) {
  QFile file(path);
  // When the given file cannot be opened, the same QFile is pointed at the built-in resource. An
  // already open file skips the second open attempt on the next line.
  if (!file.open(QIODevice::ReadOnly)) file.setFileName(kBuiltInManual);
  if (!file.isOpen() && !file.open(QIODevice::ReadOnly)) {
    m_browser->setPlainText("The help document cannot be read.");
    return;
  }
  const QString html = QString::fromUtf8(file.readAll());
  // The pictures lie beside the document, or in the program's resources when the copy in the
  // data folder came without them.
  m_browser->setSearchPaths({QFileInfo(file.fileName()).absolutePath(), ":/help"});
  // Only the browser gets the stripped HTML. The contents and index parsers need the full text,
  // because they look for the keyword block.
  m_browser->setHtml(WithoutIndexKeywords(html));
  FillContents(html);
  FillIndex(html);
}

// Sections are the second-level headings with an id.
void CHelpWindow::FillContents(const QString& html) {
  // Captures id, heading HTML and section body. The lookahead ends a body at the next heading, at
  // the keyword block or at the body end without consuming it, so the next heading still matches.
  // Example: <h2 id="a">Intro</h2><p>Hi</p><h2 ... gives anchor "a", entry "Intro", search line
  // "a\tIntro Hi".
  static const QRegularExpression heading(R"re(<h2 id="([^"]+)">(.*?)</h2>(.*?)(?=<h2 |<div id="index-keywords"|</body>))re",
                                          QRegularExpression::DotMatchesEverythingOption);
  for (auto it = heading.globalMatch(html); it.hasNext();) {
    const auto match = it.next();
    const QString anchor = match.captured(1);
    AddEntry(m_contents, PlainText(match.captured(2)), anchor);
    // The heading is included in the searchable text, so a word that appears only in a title still
    // finds its section.
    m_plainByAnchor += anchor + '\t' + PlainText(match.captured(2) + " " + match.captured(3)).simplified() + '\n';
  }
}

// The index is the document's keyword list: "term=anchor;" pairs.
void CHelpWindow::FillIndex(const QString& html) {
  static const QRegularExpression block(R"re(<div id="index-keywords"[^>]*>(.*?)</div>)re",
                                        QRegularExpression::DotMatchesEverythingOption);
  const auto match = block.match(html);
  if (!match.hasMatch()) return;
  // Example: "Jog=jog;Baud rate=comm;" gives two entries. A piece like "a=b=c", or one without
  // '=', is skipped.
  for (const QString& pair : match.captured(1).split(';', Qt::SkipEmptyParts)) {
    const auto parts = pair.split('=');
    if (parts.size() == 2) AddEntry(m_index, parts[0].simplified(), parts[1].simplified());
  }
  // Sorted by term, so the index reads alphabetically whatever order the block lists.
  m_index->sortItems();
}

void CHelpWindow::Search(const QString& term) {
  m_searchResults->clear();
  // Runs of spaces collapse, so "  jog   speed " looks for "jog speed" as one phrase, ignoring
  // case.
  const QString wanted = term.simplified();
  if (wanted.isEmpty()) return;
  for (const QString& line : m_plainByAnchor.split('\n', Qt::SkipEmptyParts)) {
    const auto tab = line.indexOf('\t');
    if (line.mid(tab + 1).contains(wanted, Qt::CaseInsensitive)) {
      const QString anchor = line.left(tab);
      // The title is taken from the Contents entry with the same anchor, so results show the
      // section names in document order.
      for (int i = 0; i < m_contents->count(); ++i)
        if (m_contents->item(i)->data(kAnchorRole).toString() == anchor)
          AddEntry(m_searchResults, m_contents->item(i)->text(), anchor);
    }
  }
  // The placeholder item has no anchor, so clicking it does nothing.
  if (m_searchResults->count() == 0) new QListWidgetItem("No topic contains these words.", m_searchResults);
}

void CHelpWindow::GoTo(const QString& anchor, const QString& highlight) {
  if (anchor.isEmpty()) return;
  m_browser->scrollToAnchor(anchor);
  if (!highlight.isEmpty()) {
    // The cursor is moved to the top so that find searches from the document start rather than
    // from an earlier selection. Find then selects the first occurrence and scrolls to it.
    m_browser->moveCursor(QTextCursor::Start);
    m_browser->scrollToAnchor(anchor);
    m_browser->find(highlight.simplified());
  }
}

QString CHelpWindow::ShownText() const { return m_browser->toPlainText(); }
int CHelpWindow::IndexEntries() const { return m_index->count(); }

void CHelpWindow::ShowPage(Page page) {
  // Page values are tab indices.
  m_tabs->setCurrentIndex(static_cast<int>(page));
  if (page == Page::kSearch) m_searchText->setFocus();
  // raise and activateWindow bring an already open window back to the front.
  show();
  raise();
  activateWindow();
}
