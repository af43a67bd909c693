// Marks the question markup in a box while it is typed: answer codes and
// question numbers in quiet colours, a red wavy line under every line that
// `pollwick check` reports, and that line's messages as its tool tip.
//
// Only the lines that an edit can change are highlighted again. A block's
// state stands for the answers of its question so far, so highlighting runs
// on past an edit only while those answers differ; question numbers used
// twice are looked up in an index of the question lines.
#ifndef POLLWICK_WINDOW_MARKUP_HIGHLIGHTER_H_
#define POLLWICK_WINDOW_MARKUP_HIGHLIGHTER_H_

#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <memory>

#include "generator/markup_check.h"

class QPlainTextEdit;

namespace pollwick {

namespace markup_highlight {
class BlockFacts;
class NumberIndex;
struct LinePiece;
struct Role;
}  // namespace markup_highlight

class MarkupHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  // Highlights the document of `box` and shows tool tips over its viewport.
  // The box's document owns the highlighter.
  explicit MarkupHighlighter(QPlainTextEdit* box);
  ~MarkupHighlighter() override;

  // The findings of the markup line at `position` in the document, one per
  // line as "MESSAGE [code]"; empty when the line has none.
  QString FindingsAt(int position) const;

 protected:
  void highlightBlock(const QString& text) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What a block's lines did to the answers of their question: `fresh`, the
  // state of the last question line's opening (-1: none); `grown`, whether
  // answers were added after it.
  struct ScopeChange {
    int fresh = -1;
    bool grown = false;
  };

  markup_highlight::BlockFacts& CurrentFacts();
  void ReadPieces(const QString& text,
                  std::vector<markup_highlight::LinePiece>& pieces);
  ScopeChange AddToScope(std::vector<markup_highlight::LinePiece>& pieces);
  void MarkNumbers(markup_highlight::BlockFacts& facts,
                   std::vector<markup_highlight::LinePiece>& pieces);
  std::vector<markup_highlight::Role> PaintPieces(
      markup_highlight::BlockFacts& facts,
      std::vector<markup_highlight::LinePiece>& pieces);
  int NextState(const markup_highlight::BlockFacts& facts, int previous,
                const ScopeChange& change,
                const std::vector<markup_highlight::Role>& roles);
  void PrepareScope(int previous_state);
  void RebuildScope(int previous_state);
  void Paint(const markup_highlight::LinePiece& piece);
  void Settle();
  bool ShowToolTip(const QPoint& at, const QPoint& global_at);

  QPointer<QPlainTextEdit> box_;
  std::shared_ptr<markup_highlight::NumberIndex> index_;
  LineChecker lines_;
  // The answers of the question up to the block highlighted last, and the
  // state that stands for them.
  AnswerScope scope_;
  int scope_state_ = -1;
  int next_state_;
  QTextCharFormat code_format_;
  QTextCharFormat number_format_;
  QTextCharFormat problem_format_;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_MARKUP_HIGHLIGHTER_H_
