// Finished page lines, encoded and buffered on their way to the page file.
#ifndef POLLWICK_GENERATOR_PAGE_OUTPUT_H_
#define POLLWICK_GENERATOR_PAGE_OUTPUT_H_

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace pollwick {

// Where the page's bytes go, in large blocks. Throws StepFailure when they
// cannot be stored.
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
class PageOutput {
 public:
  // `sink` null: there is no open page file, and every line fails.
  explicit PageOutput(ByteSink* sink);

  // Writes the pieces as one line followed by CR LF. Throws StepFailure, and
  // writes nothing, when there is no page file or an earlier write failed; a
  // failing write of this line's block throws too, and the page is then
  // incomplete.
  void Line(std::initializer_list<Piece> pieces);

  // Hands the buffered bytes to the sink. Throws as Line does.
  void Flush();

  // False once a write has failed: the page is incomplete.
  bool intact() const { return sink_ != nullptr && failure_.empty(); }

 private:
  void CheckWritable() const;
  char* Room(std::size_t bytes);
  void PutMarkup(std::string_view text);
  void PutEncoded(std::string_view text, bool attribute);
  void PutMessage(std::string_view text);
  void FlushBuffer();

  ByteSink* sink_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  std::string failure_;  // the description of the first failed write
};

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_PAGE_OUTPUT_H_
