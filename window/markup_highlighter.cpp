// The questions box's highlighter: block states and incremental redraw.
//
// Qt highlights a block when its text changes, and goes on to the next block
// only while the state a block sets (setCurrentBlockState) differs from the
// one it set before. The state is thus all that one block hands the next,
// and it is chosen to change exactly when a later line could be judged
// differently; typing in a long text then costs the few blocks it touches.
//
// What a line is judged by. Itself (ignored-line, long-number, ...): the
// LineChecker, which needs nothing else. The answers above it under the same
// question (duplicate-answer, duplicate-text-field, answer-before-question):
// an AnswerScope, which the block states stand for. Every question line of
// the text (duplicate-question): the NumberIndex kept beside the blocks.
//
// Block states. kNoQuestion before any question (and -1, Qt's state before
// the first block); kFreshQuestion and kFreshUnnamed after a question line
// or a lone "[" with no answer yet; from kFirstCounted on, one value for
// each set of answers, handed out by next_state_ when a block adds one. A
// block highlighted again with the same state before it and the same line
// roles keeps its value, so an edit that leaves the answers as they were
// stops there; one that changes them (a new tag, a question line removed)
// gives a new value, and highlighting runs on to the next question line,
// whose fresh state ends it.
//
// The invariant: each block's state stands for the AnswerScope after its
// last line, given the blocks above as they are now; scope_ holds the scope
// of scope_state_. When Qt calls with another state before the block (after
// a jump or an undo), RebuildScope reads back to the question line, from the
// roles each block keeps in its BlockFacts or from the text of a block not
// yet highlighted, and replays its answers.
//
// Question numbers. A number used twice marks its later lines, and which
// line comes first can change far from the edit. The NumberIndex lists each
// number's lines (block and line within it); a block's facts join it and
// leave it with the block. When the first line of a number may have
// changed, the number is marked dirty, and Settle, once the document has
// handled the change, highlights again only the blocks whose mark is wrong,
// with the document's signals held, as only formats change.
//
// Messages. Marks only say that a line has findings; the messages are found
// when the pointer rests on a marked line, by checking the text up to it.

#include "window/markup_highlighter.h"

#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <climits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "generator/text_encoding.h"

namespace pollwick {
namespace markup_highlight {
namespace {

using Kind = LineRole::Kind;

// Block states: what the answers of the question hold after the block. -1,
// the state before the first block, counts as kNoQuestion.
constexpr int kNoQuestion = 0;
constexpr int kFreshQuestion = 1;  // a question line, no answer yet
constexpr int kFreshUnnamed = 2;   // a lone "[", no answer yet
// From here on, each value stands for one set of answers, given out once.
constexpr int kFirstCounted = 3;

bool IsQuestion(Kind kind) {
  return kind == Kind::kQuestion || kind == Kind::kLoneBracket;
}

// UTF-16 units of the first `chars` characters of `text`.
int UnitsOf(QStringView text, std::size_t chars) {
  qsizetype at = 0;
  for (std::size_t n = 0; n < chars && at < text.size(); ++n) {
    at += text[at].isHighSurrogate() && at + 1 < text.size() &&
                  text[at + 1].isLowSurrogate()
              ? 2
              : 1;
  }
  return static_cast<int>(at);
}

}  // namespace

// What a markup line means beyond itself.
struct Role {
  Kind kind = Kind::kOther;
  std::string key;
  bool blank = false;
  bool operator==(const Role&) const = default;
  LineRole View() const { return {kind, key, blank}; }
};

// One markup line of a block. A block holds several when the box's own line
// separator (Shift+Enter) is in it, which the stored text turns into CR LF.
struct LinePiece {
  int start = 0;  // in the block's text
  int length = 0;
  Role role;
  int code_length = 0;  // the answer code, or "[", number and closing
  bool flagged = false;
};

class BlockFacts;

// Every question line's number, so that a number used twice is found
// without reading the lines between.
class NumberIndex {
 public:
  void Add(BlockFacts* facts, const std::string& number, int line) {
    entries_[number].push_back({facts, line});
  }
  // `was_first`: the entry was the number's earliest, so another may now be.
  void Remove(const BlockFacts* facts, const std::string& number, int line,
              bool was_first) {
    const auto found = entries_.find(number);
    if (found == entries_.end()) return;
    std::erase_if(found->second, [&](const Entry& entry) {
      return entry.facts == facts && entry.line == line;
    });
    if (found->second.empty()) {
      entries_.erase(found);
    } else if (was_first) {
      dirty_.insert(number);
    }
  }
  // True when a question line before (facts, line) has this number.
  bool HasEarlier(const BlockFacts* facts, const std::string& number,
                  int line) const;
  bool Shared(const std::string& number) const {
    const auto found = entries_.find(number);
    return found != entries_.end() && found->second.size() > 1;
  }
  void Touch(const std::string& number) { dirty_.insert(number); }

  struct Entry {
    BlockFacts* facts;
    int line;
  };
  const std::vector<Entry>* EntriesOf(const std::string& number) const {
    const auto found = entries_.find(number);
    return found == entries_.end() ? nullptr : &found->second;
  }
  // Numbers whose earliest line may have changed since they were last
  // marked.
  std::unordered_set<std::string> TakeDirty() { return std::move(dirty_); }

 private:
  std::unordered_map<std::string, std::vector<Entry>> entries_;
  std::unordered_set<std::string> dirty_;
};

// What the highlighter keeps of a block. The document deletes it with the
// block, and it then leaves the index.
class BlockFacts : public QTextBlockUserData {
 public:
  explicit BlockFacts(std::shared_ptr<NumberIndex> index)
      : index_(std::move(index)) {}
  ~BlockFacts() override { LeaveIndex(); }

  struct Number {
    std::string number;
    int line;  // within the block
    bool marked;
    bool operator==(const Number& other) const {
      return number == other.number && line == other.line;
    }
  };

  void LeaveIndex() {
    for (const Number& entry : numbers) {
      index_->Remove(this, entry.number, entry.line, !entry.marked);
    }
  }
  void JoinIndex() {
    for (const Number& entry : numbers) {
      index_->Add(this, entry.number, entry.line);
    }
  }
  Number* Find(int line) {
    for (Number& entry : numbers) {
      if (entry.line == line) return &entry;
    }
    return nullptr;
  }

  QTextBlock block;  // the block this belongs to, as of the last highlight
  std::vector<Role> roles;
  std::vector<Number> numbers;
  int previous_state = INT_MIN;  // previousBlockState() then
  int state = INT_MIN;           // the state it gave
  bool flagged = false;

 private:
  std::shared_ptr<NumberIndex> index_;
};

bool NumberIndex::HasEarlier(const BlockFacts* facts, const std::string& number,
                             int line) const {
  const auto found = entries_.find(number);
  if (found == entries_.end()) return false;
  const std::pair<int, int> own(facts->block.position(), line);
  return std::any_of(
      found->second.begin(), found->second.end(), [&](const Entry& entry) {
        if (entry.facts == facts) return entry.line < line;
        return std::pair<int, int>(entry.facts->block.position(), entry.line) <
               own;
      });
}

}  // namespace markup_highlight

using markup_highlight::BlockFacts;
using markup_highlight::IsQuestion;
using markup_highlight::kFirstCounted;
using markup_highlight::kFreshQuestion;
using markup_highlight::kFreshUnnamed;
using markup_highlight::kNoQuestion;
using markup_highlight::LinePiece;
using markup_highlight::Role;
using markup_highlight::UnitsOf;
using Kind = LineRole::Kind;

MarkupHighlighter::MarkupHighlighter(QPlainTextEdit* box)
    : QSyntaxHighlighter(box->document()),
      box_(box),
      index_(std::make_shared<markup_highlight::NumberIndex>()),
      next_state_(kFirstCounted) {
  code_format_.setForeground(QColor(0x80, 0x80, 0x80));
  number_format_.setForeground(QColor(0x4a, 0x74, 0x9a));
  problem_format_.setUnderlineStyle(QTextCharFormat::WaveUnderline);
  problem_format_.setUnderlineColor(Qt::red);
  // After the highlighter's own handling of the same change.
  connect(document(), &QTextDocument::contentsChange, this,
          &MarkupHighlighter::Settle);
  box->viewport()->installEventFilter(this);
}

MarkupHighlighter::~MarkupHighlighter() = default;

void MarkupHighlighter::ReadPieces(const QString& text,
                                   std::vector<LinePiece>& pieces) {
  for (qsizetype start = 0; start <= text.size();) {
    qsizetype end = text.indexOf(QChar::LineSeparator, start);
    if (end < 0) end = text.size();
    const QStringView view = QStringView(text).mid(start, end - start);
    const QByteArray utf8 = view.toUtf8();
    bool flagged = false;
    const LineRole role =
        lines_.Check(std::string_view(utf8.data(), utf8.size()), 0,
                     [&flagged](const MarkupFinding&) { flagged = true; });
    LinePiece piece;
    piece.start = static_cast<int>(start);
    piece.length = static_cast<int>(view.size());
    piece.role = {role.kind, std::string(role.key), role.blank};
    piece.flagged = flagged;
    switch (role.kind) {
      case Kind::kOther:
        break;
      case Kind::kQuestion:
        piece.code_length = UnitsOf(view, CharCount(role.key) + 2);
        break;
      case Kind::kLoneBracket:
        piece.code_length = 1;
        break;
      default:
        piece.code_length = UnitsOf(view, 3);
        break;
    }
    pieces.push_back(std::move(piece));
    start = end + 1;
  }
}

// Makes scope_ hold the answers of the question as they stand after the
// block before the current one.
void MarkupHighlighter::PrepareScope(int previous_state) {
  if (previous_state == scope_state_) return;
  RebuildScope(previous_state);
}

void MarkupHighlighter::RebuildScope(int previous_state) {
  scope_ = AnswerScope();
  scope_state_ = previous_state;
  if (previous_state == kFreshQuestion) scope_.Open(0, true);
  if (previous_state == kFreshUnnamed) scope_.Open(0, false);
  if (previous_state < kFirstCounted) return;

  // Back to the block with the question line, then its answers in order.
  std::vector<std::vector<Role>> chain;
  for (QTextBlock block = currentBlock().previous(); block.isValid();
       block = block.previous()) {
    std::vector<Role> roles;
    if (const auto* facts = static_cast<const BlockFacts*>(block.userData())) {
      roles = facts->roles;
    } else {
      std::vector<LinePiece> pieces;
      ReadPieces(block.text(), pieces);
      for (LinePiece& piece : pieces) roles.push_back(std::move(piece.role));
    }
    const bool opens =
        std::any_of(roles.begin(), roles.end(),
                    [](const Role& r) { return IsQuestion(r.kind); });
    chain.push_back(std::move(roles));
    if (opens) break;
  }
  const auto ignore = [](const MarkupFinding&) {};
  for (auto roles = chain.rbegin(); roles != chain.rend(); ++roles) {
    for (const Role& role : *roles) {
      if (role.kind == Kind::kQuestion) {
        scope_.Open(0, true);
      } else if (role.kind == Kind::kLoneBracket) {
        scope_.Open(0, false);
      } else if (role.kind != Kind::kOther) {
        scope_.Add(role.View(), 0, ignore);
      }
    }
  }
}

void MarkupHighlighter::highlightBlock(const QString& text) {
  BlockFacts& facts = CurrentFacts();
  std::vector<LinePiece> pieces;
  ReadPieces(text, pieces);

  // The answers of the question, carried from the block before.
  const int previous = std::max(previousBlockState(), kNoQuestion);
  PrepareScope(previous);
  const ScopeChange change = AddToScope(pieces);
  MarkNumbers(facts, pieces);
  std::vector<Role> roles = PaintPieces(facts, pieces);

  const int state = NextState(facts, previous, change, roles);
  facts.previous_state = previous;
  facts.state = state;
  facts.roles = std::move(roles);
  setCurrentBlockState(state);
  scope_state_ = state;
}

BlockFacts& MarkupHighlighter::CurrentFacts() {
  auto* facts = static_cast<BlockFacts*>(currentBlockUserData());
  if (facts == nullptr) {
    facts = new BlockFacts(index_);
    setCurrentBlockUserData(facts);
  }
  facts->block = currentBlock();
  return *facts;
}

// The block's lines in scope_: questions open it, answers add to it and are
// flagged when it already holds them.
MarkupHighlighter::ScopeChange MarkupHighlighter::AddToScope(
    std::vector<LinePiece>& pieces) {
  ScopeChange change;
  for (LinePiece& piece : pieces) {
    switch (piece.role.kind) {
      case Kind::kOther:
        break;
      case Kind::kQuestion:
      case Kind::kLoneBracket: {
        const bool numbered = piece.role.kind == Kind::kQuestion;
        scope_.Open(0, numbered);
        change.fresh = numbered ? kFreshQuestion : kFreshUnnamed;
        change.grown = false;
        break;
      }
      default:
        change.grown |= scope_.Add(
            piece.role.View(), 0,
            [&piece](const MarkupFinding&) { piece.flagged = true; });
        break;
    }
  }
  return change;
}

// Question numbers: this block's entries in the index, then their marks.
void MarkupHighlighter::MarkNumbers(BlockFacts& facts,
                                    std::vector<LinePiece>& pieces) {
  std::vector<BlockFacts::Number> numbers;
  for (std::size_t line = 0; line < pieces.size(); ++line) {
    if (pieces[line].role.kind == Kind::kQuestion) {
      numbers.push_back({pieces[line].role.key, static_cast<int>(line), false});
    }
  }
  const bool moved = numbers != facts.numbers;
  if (moved) {
    facts.LeaveIndex();
    facts.numbers = std::move(numbers);
    facts.JoinIndex();
  }
  for (BlockFacts::Number& entry : facts.numbers) {
    entry.marked = index_->HasEarlier(&facts, entry.number, entry.line);
    // A new earliest line takes the place of the one that was.
    if (moved && !entry.marked && index_->Shared(entry.number)) {
      index_->Touch(entry.number);
    }
    pieces[entry.line].flagged |= entry.marked;
  }
}

// Paints each line and returns their roles, as the block's facts keep them.
std::vector<Role> MarkupHighlighter::PaintPieces(
    BlockFacts& facts, std::vector<LinePiece>& pieces) {
  std::vector<Role> roles;
  roles.reserve(pieces.size());
  facts.flagged = false;
  for (LinePiece& piece : pieces) {
    Paint(piece);
    facts.flagged |= piece.flagged;
    roles.push_back(std::move(piece.role));
  }
  return roles;
}

// The state stands for the answers after this block: unchanged answers keep
// their value, so highlighting stops at the next block.
int MarkupHighlighter::NextState(const BlockFacts& facts, int previous,
                                 const ScopeChange& change,
                                 const std::vector<Role>& roles) {
  if (change.grown) {
    const bool same = facts.previous_state == previous &&
                      facts.roles == roles && facts.state >= kFirstCounted;
    if (same) return facts.state;
    const int state = next_state_++;
    if (next_state_ == INT_MAX) next_state_ = kFirstCounted;
    return state;
  }
  return change.fresh >= 0 ? change.fresh : previous;
}

void MarkupHighlighter::Paint(const LinePiece& piece) {
  const bool question = piece.role.kind == Kind::kQuestion ||
                        piece.role.kind == Kind::kLoneBracket;
  QTextCharFormat code = question ? number_format_ : code_format_;
  if (piece.flagged) {
    setFormat(piece.start, piece.length, problem_format_);
    code.merge(problem_format_);
  }
  if (piece.code_length > 0) setFormat(piece.start, piece.code_length, code);
}

// Marks question lines whose earliest use of their number changed.
void MarkupHighlighter::Settle() {
  for (auto dirty = index_->TakeDirty(); !dirty.empty();
       dirty = index_->TakeDirty()) {
    std::vector<QTextBlock> stale;
    for (const std::string& number : dirty) {
      const auto* entries = index_->EntriesOf(number);
      if (entries == nullptr) continue;
      for (const auto& entry : *entries) {
        const BlockFacts::Number* own = entry.facts->Find(entry.line);
        if (own != nullptr &&
            own->marked !=
                index_->HasEarlier(entry.facts, number, entry.line)) {
          stale.push_back(entry.facts->block);
        }
      }
    }
    // Only formats change: the box's text did not, and must not say so.
    const QSignalBlocker quiet(document());
    for (const QTextBlock& block : stale) rehighlightBlock(block);
  }
}

QString MarkupHighlighter::FindingsAt(int position) const {
  const QTextBlock target = document()->findBlock(position);
  if (!target.isValid()) return QString();
  // Lines before the target's own in its block.
  const QStringView before =
      QStringView(target.text()).left(position - target.position());
  std::size_t target_line = before.count(QChar::LineSeparator) + 1;
  for (QTextBlock block = document()->firstBlock(); block != target;
       block = block.next()) {
    target_line += block.text().count(QChar::LineSeparator) + 1;
  }

  QStringList messages;
  MarkupChecker checker([&](const MarkupFinding& finding) {
    if (finding.line != target_line) return;
    messages +=
        QString::fromUtf8(finding.message.data(),
                          static_cast<qsizetype>(finding.message.size())) +
        QStringLiteral(" [") +
        QString::fromUtf8(CheckCodeName(finding.code).data(),
                          CheckCodeName(finding.code).size()) +
        QStringLiteral("]");
  });
  std::size_t line = 0;
  for (QTextBlock block = document()->firstBlock(); block.isValid();
       block = block.next()) {
    const QString text = block.text();
    for (QStringView piece : QStringView(text).split(QChar::LineSeparator)) {
      const QByteArray utf8 = piece.toUtf8();
      checker.CheckLine(std::string_view(utf8.data(), utf8.size()));
      if (++line == target_line) return messages.join(QLatin1Char('\n'));
    }
  }
  return messages.join(QLatin1Char('\n'));
}

bool MarkupHighlighter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ToolTip || box_ == nullptr ||
      watched != box_->viewport()) {
    return QSyntaxHighlighter::eventFilter(watched, event);
  }
  const auto* help = static_cast<QHelpEvent*>(event);
  return ShowToolTip(help->pos(), help->globalPos());
}

// Only over a line with a finding; elsewhere the box keeps its own tip.
bool MarkupHighlighter::ShowToolTip(const QPoint& at, const QPoint& global_at) {
  const QTextCursor cursor = box_->cursorForPosition(at);
  const QRect line = box_->cursorRect(cursor);
  const auto* facts = static_cast<const BlockFacts*>(cursor.block().userData());
  if (facts == nullptr || !facts->flagged || at.y() < line.top() ||
      at.y() > line.bottom()) {
    return false;
  }
  const QString findings = FindingsAt(cursor.position());
  if (findings.isEmpty()) return false;
  // One paragraph each, wrapped to the box's width.
  QString paragraphs =
      QStringLiteral("<table width=%1>").arg(box_->viewport()->width());
  for (const QString& finding : findings.split(QLatin1Char('\n'))) {
    paragraphs += QStringLiteral("<tr><td>") + finding.toHtmlEscaped() +
                  QStringLiteral("</td></tr>");
  }
  paragraphs += QStringLiteral("</table>");
  // The tip stays while the pointer is on the same line of the box.
  const QRect row(0, line.top(), box_->viewport()->width(), line.height());
  QToolTip::showText(global_at, paragraphs, box_->viewport(), row);
  return true;
}

}  // namespace pollwick
