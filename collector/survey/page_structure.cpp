#include "collector/survey/page_structure.h"

#include <optional>

#include "collector/survey/browser_text.h"

namespace pollwick {
namespace {

// The part of `line` between `prefix` and `suffix`, when it has both.
std::optional<std::string_view> Between(std::string_view line,
                                        std::string_view prefix,
                                        std::string_view suffix) {
  if (line.size() < prefix.size() + suffix.size() ||
      !line.starts_with(prefix) || !line.ends_with(suffix)) {
    return std::nullopt;
  }
  return line.substr(prefix.size(),
                     line.size() - prefix.size() - suffix.size());
}

// `rest` = name + `delimiter` + tail: the name and the tail.
std::optional<std::pair<std::string_view, std::string_view>> SplitAt(
    std::string_view rest, std::string_view delimiter) {
  const std::size_t at = rest.find(delimiter);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{rest.substr(0, at), rest.substr(at + delimiter.size())};
}

std::string Attribute(std::string_view text) {
  return BrowserTextToUtf8(text, true);
}

std::string Shown(std::string_view text) {
  return std::string(TrimBlanks(BrowserTextToUtf8(text)));
}

class Reader {
 public:
  // The name and e-mail fields are every page's, even one edited by hand.
  Reader() {
    AddField(std::string(kNameField), FieldRole::kPerson);
    AddField(std::string(kEmailField), FieldRole::kPerson);
  }

  void Read(std::string_view line) {
    if (auto title = Between(line, "<title>", "</title>")) {
      structure_.title = Shown(*title);
    } else if (auto radio =
                   Between(line, R"(<input type="radio" name=")", "<br>")) {
      ReadRadio(*radio);
    } else if (auto box =
                   Between(line, R"(<input type="checkbox" name=")", "<br>")) {
      ReadCheckBox(*box);
    } else if (auto name =
                   Between(line, R"(<input type="text" size="40" name=")",
                           R"("><br>)")) {
      AddText(Attribute(*name));
    } else if (auto area = Between(line, R"(<textarea name=")",
                                   R"(" rows="4" cols="40"></textarea><br>)")) {
      AddText(Attribute(*area));
    } else if (auto submit = Between(line, R"(<input type="submit" name=")",
                                     R"(" value="FINISHED"></p>)")) {
      AddField(Attribute(*submit), FieldRole::kSubmit);
    } else if (auto question = Between(line, "<p>", "<br>")) {
      ReadQuestion(*question);
    }
  }

  PageStructure Take() { return std::move(structure_); }

 private:
  void ReadQuestion(std::string_view rest) {
    const auto parts = SplitAt(rest, ") ");
    if (!parts) return;
    structure_.questions.push_back(
        {BrowserTextToUtf8(parts->first), Shown(parts->second), {}, {}});
  }

  void ReadRadio(std::string_view rest) {
    const auto name = SplitAt(rest, R"(" value=")");
    if (!name) return;
    const auto value = SplitAt(name->second, R"(">)");
    if (!value) return;
    std::string field = Attribute(name->first);
    AddField(field, FieldRole::kRadio);
    Current().choices.push_back(
        {FieldRole::kRadio, std::move(field),
         std::string(TrimBlanks(Attribute(value->first))),
         Shown(value->second)});
  }

  void ReadCheckBox(std::string_view rest) {
    const auto name = SplitAt(rest, R"(">)");
    if (!name) return;
    std::string field = Attribute(name->first);
    AddField(field, FieldRole::kCheckBox);
    Current().choices.push_back(
        {FieldRole::kCheckBox, field, field, Shown(name->second)});
  }

  void AddText(std::string field) {
    AddField(field, FieldRole::kText);
    auto& fields = Current().text_fields;
    for (const std::string& known : fields) {
      if (known == field) return;
    }
    fields.push_back(std::move(field));
  }

  void AddField(const std::string& field, FieldRole role) {
    structure_.AddField(field, role);
  }

  PageQuestion& Current() {
    if (structure_.questions.empty()) structure_.questions.push_back({});
    return structure_.questions.back();
  }

  PageStructure structure_;
};

}  // namespace

FieldRole PageStructure::RoleOf(std::string_view field) const {
  const auto found = roles_.find(field);
  return found == roles_.end() ? FieldRole::kOther : found->second;
}

void PageStructure::AddField(const std::string& field, FieldRole role) {
  if (roles_.emplace(field, role).second) fields.emplace_back(field, role);
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

PageStructure ReadPageStructure(std::string_view page) {
  // Our pages end every line in CR LF; a page saved by an editor that
  // dropped the CRs still reads, line by line.
  const std::string_view separator =
      page.find("\r\n") == std::string_view::npos ? "\n" : "\r\n";
  Reader reader;
  while (!page.empty()) {
    const std::size_t end = page.find(separator);
    reader.Read(page.substr(0, end));
    if (end == std::string_view::npos) break;
    page.remove_prefix(end + separator.size());
  }
  return reader.Take();
}

}  // namespace pollwick
