// Finished page lines, encoded and buffered on their way to the page file.
#ifndef POLLWICK_GENERATOR_PAGE_OUTPUT_H_
#define POLLWICK_GENERATOR_PAGE_OUTPUT_H_

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "generator/step_trap.h"
#include "generator/text_encoding.h"

namespace pollwick {

// A write that stored only the first `stored` bytes of its block.
class WriteFailure : public StepFailure {
 public:
  WriteFailure(const std::string& description, std::size_t stored)
      : StepFailure(description), stored_(stored) {}
  std::size_t stored() const { return stored_; }

 private:
  std::size_t stored_;
};

// Where the page's bytes go, in large blocks. Throws WriteFailure when they
// cannot all be stored.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// One piece of a page line.
struct Piece {
  enum class Kind {
    Markup,     // literal ASCII, written as it stands
    Text,       // typed text between tags
    Attribute,  // typed text inside an attribute value: quotes are escaped
    Message,    // typed text whose CR LF pairs each become "</p></p>"
  };
  Kind kind;
  std::string_view text;
};

inline Piece Markup(std::string_view text) {
  return {Piece::Kind::Markup, text};
}
inline Piece Text(std::string_view text) { return {Piece::Kind::Text, text}; }
inline Piece Attribute(std::string_view text) {
  return {Piece::Kind::Attribute, text};
}
inline Piece Message(std::string_view text) {
  return {Piece::Kind::Message, text};
}

// Encodes lines into one fixed block and hands it to the sink when full, so
// memory stays the same however long the page or any of its lines.
//
// A line is a step of the run, yet it reaches the file only with its block.
// When a block cannot be written, each line of it that did not reach the file
// is reported at its own step. The run's trap reports through this output
// too, which first writes the lines it holds, so that every report comes in
// step order.
class PageOutput : public ErrorReporter {
 public:
  // `sink` null: there is no open page file, and every line fails. Reports go
  // to `reporter`, under `location`.
  PageOutput(ByteSink* sink, ErrorReporter& reporter,
             std::string_view location);

  // Writes the pieces as line `step`, followed by CR LF. Throws StepFailure,
  // and writes nothing, when there is no page file or an earlier write
  // failed. When this line's block fails, the earlier lines of the block
  // that did not reach the file are reported first, then this one throws.
  void Line(int step, std::initializer_list<Piece> pieces);
  // The same with the pieces as arguments: each piece's kind and each fixed
  // piece's length are then known where the line is written, and it is
  // written with no look at them.
  template <typename... Pieces>
  void Line(int step, const Pieces&... pieces);

  // Hands the lines it holds to the sink, reporting those that do not reach
  // it.
  void Flush();

  // False once a write has failed: the page is incomplete.
  bool intact() const { return sink_ != nullptr && failure_.empty(); }

  void ReportError(std::string_view description, std::string_view location,
                   int line) override;

 private:
  // A finished line that waits in the block: its step and where it ends.
  struct HeldLine {
    int step;
    std::size_t end;
  };

  // The block holds kBlockSize bytes of whole lines, and room beyond for a
  // slice of encoded text.
  static constexpr std::size_t kBlockSize = 64 * 1024;
  static constexpr std::size_t kSliceSize = 4 * 1024;  // of typed text
  static constexpr std::size_t kCapacity =
      kBlockSize + kSliceSize * kMaxEncodedPerByte;

  void CheckWritable() const {
    if (sink_ == nullptr || !failure_.empty()) [[unlikely]]
      ThrowUnwritable();
  }
  [[noreturn]] void ThrowUnwritable() const;
  void Put(const Piece& piece);
  // Ends the line of step `step` and holds it, or writes the block.
  void EndLine(int step);
  // At least `bytes` (at most kCapacity) free at the end of the block.
  char* Room(std::size_t bytes) {
    if (kCapacity - used_ < bytes) [[unlikely]]
      FlushBuffer();
    return block_.get() + used_;
  }
  void PutMarkup(std::string_view text) {
    if (text.size() <= kCapacity - used_) [[likely]] {
      std::memcpy(block_.get() + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      PutLongMarkup(text);
    }
  }
  void PutLongMarkup(std::string_view text);
  void PutEncoded(std::string_view text, bool attribute) {
    if (text.size() <= kSliceSize) [[likely]] {
      char* at = Room(text.size() * kMaxEncodedPerByte);
      used_ = EncodeLatin1(at, text, attribute) - block_.get();
    } else {
      PutLongEncoded(text, attribute);
    }
  }
  void PutLongEncoded(std::string_view text, bool attribute);
  void PutMessage(std::string_view text);
  void FlushBuffer();

  ByteSink* sink_;
  ErrorReporter& reporter_;
  std::string_view location_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  std::vector<HeldLine> held_;
  std::string failure_;  // the description of the first failed write
};

[[gnu::always_inline]] inline void PageOutput::Put(const Piece& piece) {
  switch (piece.kind) {
    case Piece::Kind::Markup:
      PutMarkup(piece.text);
      break;
    case Piece::Kind::Text:
      PutEncoded(piece.text, false);
      break;
    case Piece::Kind::Attribute:
      PutEncoded(piece.text, true);
      break;
    case Piece::Kind::Message:
      PutMessage(piece.text);
      break;
  }
}

// Written here, so that each line's fixed pieces are copied as constants.
template <typename... Pieces>
[[gnu::always_inline]] inline void PageOutput::Line(int step,
                                                    const Pieces&... pieces) {
  CheckWritable();
  (Put(pieces), ...);
  EndLine(step);
}

inline void PageOutput::EndLine(int step) {
  PutMarkup("\r\n");
  if (used_ >= kBlockSize) {
    FlushBuffer();
  } else {
    held_.push_back({step, used_});
  }
}

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_PAGE_OUTPUT_H_
