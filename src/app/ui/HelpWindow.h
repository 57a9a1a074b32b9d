#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;

// The document without its index keyword block.
QString WithoutIndexKeywords(const QString& html);

// The user manual, with its contents, an index of keywords and a full-text search.
class CHelpWindow : public QDialog {
  Q_OBJECT
 public:
  enum class Page { kContents = 0, kIndex = 1, kSearch = 2 };

  // Shows the HTML file at path; the program's built-in copy when the file cannot be read.
  explicit CHelpWindow(const QString& path, QWidget* parent = nullptr);
  void ShowPage(Page page);
  // The manual's text as the reader sees it.
  QString ShownText() const;
  int IndexEntries() const;

 private:
  void LoadDocument(const QString& path);
  void FillContents(const QString& html);
  void FillIndex(const QString& html);
  void Search(const QString& term);
  void GoTo(const QString& anchor, const QString& highlight = {});

  QTabWidget* m_tabs;
  QListWidget* m_contents;
  QListWidget* m_index;
  QLineEdit* m_searchText;
  QListWidget* m_searchResults;
  QTextBrowser* m_browser;
  QString m_plainByAnchor;  // "anchor\ttext\n" per section, for the search
};
