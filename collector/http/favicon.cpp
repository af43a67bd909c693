/*
 * Builds one .ico file from the program's PNG icons: IcoOf writes a six-byte header, then one
 * sixteen-byte entry per image giving its size and where its bytes start, then the PNGs in the
 * same order. FaviconBytes builds it once and hands out views of it.
 */
#include "collector/http/favicon.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "favicon_pngs.h"

namespace pollwick {
namespace {

// Writes the low `bytes` bytes of `value`, least significant first; for example, 0x0130 with 2
// gives 0x30 then 0x01.
void AppendLittle(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

// An .ico file may hold PNG images whole: a header, one entry per image,
// then the images.
std::string IcoOf(std::span<const std::span<const std::uint8_t>> pngs,
                  std::span<const int> sizes) {
  std::string out;
  AppendLittle(out, 0, 2);  // reserved
  AppendLittle(out, 1, 2);  // an icon
  AppendLittle(out, static_cast<std::uint32_t>(pngs.size()), 2);
  // The first image starts past the header and every entry: with two PNGs, 6 + 16 * 2 = 38.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pngs.size());
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    AppendLittle(out, static_cast<std::uint32_t>(sizes[i]), 1);  // width
    AppendLittle(out, static_cast<std::uint32_t>(sizes[i]), 1);  // height
    AppendLittle(out, 0, 1);                                     // no palette
    AppendLittle(out, 0, 1);                                     // reserved
    AppendLittle(out, 1, 2);                                     // planes
    AppendLittle(out, 32, 2);  // bits per pixel
    AppendLittle(out, static_cast<std::uint32_t>(pngs[i].size()), 4);
    AppendLittle(out, offset, 4);
    offset += static_cast<std::uint32_t>(pngs[i].size());
  }
  for (const auto png : pngs) out.append(png.begin(), png.end());
  return out;
}

}  // namespace

std::string_view FaviconBytes() {
  // A function-local static is built once, even under concurrent first calls, so the returned view
  // stays valid for the rest of the program.
  static const std::string ico = [] {
    const std::span<const std::uint8_t> pngs[] = {favicon_internal::kPng32,
                                                  favicon_internal::kPng48};
    const int sizes[] = {32, 48};
    return IcoOf(pngs, sizes);
  }();
  return ico;
}

}  // namespace pollwick
