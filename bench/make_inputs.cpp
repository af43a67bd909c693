// Writes a realistic survey of about the given size twice: as question markup
// and as Markdown of the same shape, for the throughput comparison. The same
// arguments always give the same bytes.
//
//   make_inputs MEGABYTES MARKUP_FILE MARKDOWN_FILE [--past-999]
//
// Question numbers repeat after 999; with --past-999 they count on, so that
// every question past 999 has a number too long for the page as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kWords[] = {
    "product", "quality", "price",   "service", "delivery",
    "colour",  "size",    "comfort", "design",  "battery",
    "screen",  "sound",   "value",   "support", "warranty"};
// Some text beyond Latin-1, as surveys in other languages have.
constexpr std::string_view kForeign[] = {"Größe", "prix €",   "質問", "café",
                                         "naïve", "Ελληνικά", "żółw"};

// Now and then a line that loses answers, so that the markup checker meets
// its findings; the question numbers, which repeat after 999, give one more
// on most questions. None makes a step of the run fail.
constexpr std::string_view kSlips[] = {
    "[r] a) twice\n[r] a) twice\n",
    "[s]\n[l]\n",
    "  [r] e) indented\n",
    "[x] no such kind\n",
    "[12345] a number too long\n",
    "[12 a number left open\n",
    "[r]\n",
};

// A fixed small generator, so the inputs never depend on the library.
class Random {
 public:
  std::uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  template <typename T, std::size_t N>
  std::string_view Pick(const T (&list)[N]) {
    return list[Next() % N];
  }

 private:
  std::uint64_t state_ = 20261207;
};

}  // namespace

int main(int argc, char** argv) {
  const bool past_999 = argc == 5 && std::string_view(argv[4]) == "--past-999";
  if (argc != 4 && !past_999) {
    std::fprintf(stderr,
                 "usage: make_inputs MEGABYTES MARKUP MARKDOWN [--past-999]\n");
    return 2;
  }
  const std::size_t target = std::strtoull(argv[1], nullptr, 10) * 1000 * 1000;
  std::ofstream markup(argv[2], std::ios::binary);
  std::ofstream markdown(argv[3], std::ios::binary);
  Random random;
  std::string m, d;
  // An answer before the first question.
  markup << "[c] a) nameless\n\n";
  markdown << "- [ ] a) nameless\n\n";
  std::size_t written = 0;
  for (int n = 1; written < target; ++n) {
    m.clear(), d.clear();
    const std::string question = "How do you rate the " +
                                 std::string(random.Pick(kWords)) + " and " +
                                 std::string(random.Pick(kWords)) + " of " +
                                 std::string(random.Pick(kForeign)) + "?";
    const std::string number = std::to_string(past_999 ? n : n % 1000);
    m.append("[").append(number).append("] ").append(question) += '\n';
    d.append("## ").append(number).append(". ").append(question) += '\n';
    switch (n % 4) {
      case 0:
        for (char c : std::string_view("abcd")) {
          const std::string label =
              std::string(1, c) + ") " + std::string(random.Pick(kWords));
          m += "[r] " + label + "\n";
          d += "- " + label + "\n";
        }
        break;
      case 1:
        for (char c : std::string_view("abc")) {
          const std::string label = std::string(1, c) + ") " +
                                    std::string(random.Pick(kWords)) + " " +
                                    std::string(random.Pick(kForeign));
          m += "[c] " + label + "\n";
          d += "- [ ] " + label + "\n";
        }
        break;
      case 2:
        m += "[s]\n";
        d += "Your answer: ____\n";
        break;
      default:
        m += "[l]\n";
        d += "Your comments: ____\n";
        break;
    }
    if (n % 101 == 0) {
      const std::string_view slip = kSlips[(n / 101) % std::size(kSlips)];
      m += slip;
      d.append("Note: ").append(slip.size(), '_') += '\n';
    }
    m += "\n", d += "\n";
    markup << m;
    markdown << d;
    written += m.size();
  }
  return markup && markdown ? 0 : 1;
}
