#include "collector/results/results_csv.h"

#include "collector/survey/form_body.h"
#include "collector/store/tallies.h"
#include "collector/results/web_text.h"

namespace pollwick {

ResultsCsv::ResultsCsv(ResponseStore& store, std::string page,
                       const PageStructure& structure)
    : store_(store), page_(std::move(page)), structure_(structure) {
  for (const auto& [field, role] : structure_.fields) {
    if (role == FieldRole::kRadio || role == FieldRole::kCheckBox ||
        role == FieldRole::kText) {
      columns_.push_back({field, role});
    }
  }
}

std::vector<std::string> ResultsCsv::Header() const {
  std::vector<std::string> header = {"received_at", "response",
                                     std::string(kNameField),
                                     std::string(kEmailField)};
  for (const Column& column : columns_) header.push_back(column.field);
  header.push_back("other");
  return header;
}

bool ResultsCsv::Next(std::string& out) {
  if (!started_) {
    started_ = true;
    out += "\xEF\xBB\xBF";
    bool first = true;
    for (const std::string& cell : Header()) {
      if (!first) out += ',';
      first = false;
      AppendCsvCell(out, cell);
    }
    out += "\r\n";
    return true;
  }
  if (finished_) return false;
  const std::vector<StoredResponse> rows =
      store_.ResponsesAfter(page_, {}, last_seq_, kBatch);
  for (const StoredResponse& row : rows) AppendRow(out, row);
  if (rows.size() < static_cast<std::size_t>(kBatch)) finished_ = true;
  if (!rows.empty()) last_seq_ = rows.back().seq;
  return !rows.empty();
}

void ResultsCsv::AppendRow(std::string& out,
                           const StoredResponse& response) const {
  const FormFields& fields = response.fields;
  AppendCsvCell(out, response.received_at);
  out += ',';
  AppendCsvCell(out, response.id);
  out += ',';
  AppendCsvCell(out, PostedValue(fields, kNameField));
  out += ',';
  AppendCsvCell(out, PostedValue(fields, kEmailField));
  for (const Column& column : columns_) {
    out += ',';
    const std::string value = PostedValue(fields, column.field);
    switch (column.role) {
      case FieldRole::kRadio:
        AppendCsvCell(out, TrimBlanks(value));
        break;
      case FieldRole::kCheckBox: {
        bool ticked = false;
        for (const FormField& field : fields) {
          ticked = ticked || field.name == column.field;
        }
        out += ticked ? '1' : '0';
        break;
      }
      default:
        AppendCsvCell(out, value);
    }
  }
  FormFields others;
  for (const FormField& field : fields) {
    if (structure_.RoleOf(field.name) == FieldRole::kOther) {
      others.push_back(field);
    }
  }
  out += ',';
  AppendCsvCell(out, EncodeFields(others));
  out += "\r\n";
}

}  // namespace pollwick
