// Page output: held lines and per-line reports.
//
// Every line of the page is a numbered step of the run, and a line that does
// not reach the file must be reported at its own step, in step order with
// the run's other failures. Yet the lines reach the file a block at a time:
// the sink is called once per kBlockSize bytes, so that the page costs a few
// thousand writes and the same fixed memory however long it grows.
//
// Held lines. A finished line that waits in the block is recorded in held_
// as its step and the offset where it ends. When the sink stores the block
// whole, the held lines are written and forgotten. When it stores only the
// first `stored` bytes (WriteFailure), each held line that ends beyond
// `stored` is reported at its own step, earliest first: a line stored in
// part counts as not written, since the page it leaves is not the page the
// run meant. The line being written when the block failed then throws, and
// its step is reported by the trap after the held ones. From then on the
// output is broken (failure_): every later line fails at once with the same
// description, and the run does not let the page replace an older one.
//
// Reports of other steps. A step may fail for its own reasons while lines
// before it still wait in the block: an answer line too short to hold its
// label, a lone "[". The page's trap reports through this output
// (ReportError), which first writes the block, so that what happens to the
// held lines, whose steps came first, is told first.
//
// The invariant: when a report leaves PageOutput, every line of an earlier
// step has either reached the file whole or been reported. Nothing else is
// held, so memory stays that of one block however long the page or any of
// its lines: a line that outgrows the room left goes on in the next block,
// and typed text is encoded in slices (kSliceSize) that always fit the room
// a block keeps beyond kBlockSize, so that the room is looked at once a
// slice rather than once a character.

#include "generator/page_output.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "generator/step_trap.h"
#include "generator/text_encoding.h"

namespace pollwick {

PageOutput::PageOutput(ByteSink* sink, ErrorReporter& reporter,
                       std::string_view location)
    : sink_(sink),
      reporter_(reporter),
      location_(location),
      block_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}

void PageOutput::ThrowUnwritable() const {
  if (sink_ == nullptr) throw StepFailure("The page file is not open");
  throw StepFailure(failure_);
}

void PageOutput::Line(int step, std::initializer_list<Piece> pieces) {
  CheckWritable();
  for (const Piece& piece : pieces) Put(piece);
  EndLine(step);
}

void PageOutput::Flush() {
  if (used_ == 0 || !intact()) return;
  try {
    FlushBuffer();
  } catch (const std::exception&) {
    // Each line that did not reach the file has been reported.
  }
}

void PageOutput::ReportError(std::string_view description,
                             std::string_view location, int line) {
  Flush();
  reporter_.ReportError(description, location, line);
}

void PageOutput::PutLongMarkup(std::string_view text) {
  while (!text.empty()) {
    const std::size_t size = std::min(text.size(), kBlockSize);
    std::memcpy(Room(size), text.data(), size);
    used_ += size;
    text.remove_prefix(size);
  }
}

void PageOutput::PutLongEncoded(std::string_view text, bool attribute) {
  while (!text.empty()) {
    const std::string_view slice = WholeCharsPrefix(text, kSliceSize);
    char* at = Room(slice.size() * kMaxEncodedPerByte);
    used_ = EncodeLatin1(at, slice, attribute) - block_.get();
    text.remove_prefix(slice.size());
  }
}

void PageOutput::PutMessage(std::string_view text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string_view::npos;) {
    PutEncoded(text.substr(0, at), false);
    PutMarkup("</p></p>");
    text.remove_prefix(at + 2);
  }
  PutEncoded(text, false);
}

void PageOutput::FlushBuffer() {
  std::size_t stored = 0;
  try {
    sink_->Write(std::string_view(block_.get(), used_));
    held_.clear();
    used_ = 0;
    return;
  } catch (const WriteFailure& failure) {
    failure_ = failure.what();
    stored = failure.stored();
  } catch (const std::exception& failure) {
    failure_ = failure.what();
  }
  if (failure_.empty()) failure_ = "The page file could not be written";
  // A line counts as written only when all of it reached the file.
  for (const HeldLine& line : held_) {
    if (line.end > stored)
      reporter_.ReportError(failure_, location_, line.step);
  }
  held_.clear();
  throw StepFailure(failure_);
}

}  // namespace pollwick
