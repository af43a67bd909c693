#include "generator/page_output.h"

#include <exception>

#include "generator/step_trap.h"
#include "generator/text_encoding.h"

namespace pollwick {
namespace {

// Large enough that the sink is called rarely, small enough to stay in cache.
constexpr std::size_t kBlockSize = 64 * 1024;

void AppendMessage(std::string& out, std::string_view text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string_view::npos;) {
    AppendLatin1(out, text.substr(0, at));
    out += "</p></p>";
    text.remove_prefix(at + 2);
  }
  AppendLatin1(out, text);
}

void AppendPiece(std::string& out, const Piece& piece) {
  switch (piece.kind) {
    case Piece::Kind::Markup:
      out += piece.text;
      break;
    case Piece::Kind::Text:
      AppendLatin1(out, piece.text);
      break;
    case Piece::Kind::Attribute:
      AppendLatin1Attribute(out, piece.text);
      break;
    case Piece::Kind::Message:
      AppendMessage(out, piece.text);
      break;
  }
}

}  // namespace

void PageOutput::CheckWritable() const {
  if (sink_ == nullptr) throw StepFailure("The page file is not open");
  if (!failure_.empty()) throw StepFailure(failure_);
}

void PageOutput::Line(std::initializer_list<Piece> pieces) {
  CheckWritable();
  const std::size_t start = buffer_.size();
  try {
    for (const Piece& piece : pieces) AppendPiece(buffer_, piece);
    buffer_ += "\r\n";
  } catch (...) {
    buffer_.resize(start);  // a line is written whole or not at all
    throw;
  }
  if (buffer_.size() >= kBlockSize) FlushBuffer();
}

void PageOutput::Flush() {
  CheckWritable();
  FlushBuffer();
}

void PageOutput::FlushBuffer() {
  try {
    sink_->Write(buffer_);
  } catch (const std::exception& failure) {
    failure_ = failure.what();
    if (failure_.empty()) failure_ = "The page file could not be written";
    throw;
  }
  buffer_.clear();
}

}  // namespace pollwick
