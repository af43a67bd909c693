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
