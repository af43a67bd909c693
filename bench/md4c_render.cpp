// md4c's HTML renderer over a whole file, written to another file: the
// reference that the generator's throughput is set against.
//
//   md4c_render INPUT.md OUTPUT.html
#include <md4c-html.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void Write(const MD_CHAR* text, MD_SIZE size, void* file) {
  std::fwrite(text, 1, size, static_cast<std::FILE*>(file));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: md4c_render INPUT OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string markdown(std::istreambuf_iterator<char>(in), {});
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!in || out == nullptr) return 1;
  static char buffer[64 * 1024];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  const int failed = md_html(markdown.data(), markdown.size(), Write, out,
                             MD_DIALECT_COMMONMARK, 0);
  return std::fclose(out) == 0 && failed == 0 ? 0 : 1;
}
