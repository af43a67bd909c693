/*
 * Turns a page's structure and a store's raw counts into counts per question. GroupsOf names the
 * field groups whose answered counts the store is asked for. CountPage queries the store under a
 * filter and passes the results to ReadPageCounts. ReadPageCounts walks the questions, choices and
 * text fields in structure order, so each count lines up with its question, choice or field.
 */
#include "collector/results/question_counts.h"

#include "collector/store/tallies.h"

namespace pollwick {
namespace {

// A missing key counts as 0, so a field or group that nobody answered needs no entry.
template <typename Map, typename Key>
std::int64_t Find(const Map& map, const Key& key) {
  const auto found = map.find(key);
  return found == map.end() ? 0 : found->second;
}

}  // namespace

QuestionGroups GroupsOf(const PageStructure& structure) {
  QuestionGroups groups;
  for (const PageQuestion& question : structure.questions) {
    // operator[] merges questions that share a number into one group.
    std::vector<std::string>& fields = groups[question.number];
    for (const PageChoice& choice : question.choices) {
      // A choice's field is added only when it differs from the one before, so radio buttons
      // sharing a field list it once.
      if (fields.empty() || fields.back() != choice.field) {
        fields.push_back(choice.field);
      }
    }
    fields.insert(fields.end(), question.text_fields.begin(),
                  question.text_fields.end());
  }
  return groups;
}

PageCounts ReadPageCounts(
    const PageStructure& structure, std::int64_t responses,
    const std::map<TallyKey, std::int64_t>& tallies,
    const std::map<std::string, std::int64_t, std::less<>>& answered) {
  PageCounts counts;
  counts.responses = responses;
  counts.other_fields = Find(tallies, OtherFieldsKey());
  for (const PageQuestion& question : structure.questions) {
    QuestionCounts& q = counts.questions.emplace_back();
    // The pointer refers into `structure`, which must outlive the counts.
    q.question = &question;
    q.answered = Find(answered, question.number);
    // Skipped is what remains of the responses: 10 responses with 7 answered gives 3 skipped.
    q.skipped = responses - q.answered;
    for (const PageChoice& choice : question.choices) {
      // Radio choices share one field, so each is counted by field and value; any other choice is
      // counted by whether its field was answered.
      q.choices.push_back(
          Find(tallies, choice.role == FieldRole::kRadio
                            ? ChoiceKey(choice.field, choice.value)
                            : AnsweredKey(choice.field)));
    }
    for (const std::string& field : question.text_fields) {
      q.texts.push_back(Find(tallies, AnsweredKey(field)));
    }
  }
  return counts;
}

PageCounts CountPage(ResponseStore& store, std::string_view page,
                     const PageStructure& structure,
                     const ResponseFilter& filter) {
  const FilteredCounts counts =
      store.Count(page, filter, CountRequest{GroupsOf(structure), ""});
  return ReadPageCounts(structure, counts.responses, counts.tallies,
                        counts.answered);
}

}  // namespace pollwick
