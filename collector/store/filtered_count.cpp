/*
 * Turns a ResponseFilter into sets of dictionary ids, tests each response's facts against them,
 * and adds up the facts of responses into the counts Count returns. FactFilter is built from the
 * page's KeyIds. Narrowest uses the page's tallies to pick the where field that the fewest
 * responses answered. FactCounter maps each key id to a dense index once at construction. Add is
 * then called per response and Result reads the totals; its running state (response number,
 * quarters, group stamps) belongs to one count.
 */
#include "collector/store/filtered_count.h"

#include <algorithm>

#include "collector/store/response_facts.h"
#include "collector/store/tallies.h"

namespace pollwick {
namespace {

// An empty string means no bound. A non-empty one that does not parse throws rather than being
// ignored.
std::optional<std::int64_t> Bound(const std::string& iso) {
  if (iso.empty()) return std::nullopt;
  const std::optional<std::int64_t> seconds = UnixSeconds(iso);
  if (!seconds) throw StoreError("not a time: " + iso);
  return seconds;
}

// Ids span at most this much for a dense table; past it, a map.
constexpr std::int64_t kDenseSpan = 1 << 22;

// Folds only ASCII A to Z; every other byte, UTF-8 included, is compared as it is.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

bool ResponseFilter::IsEmpty() const {
  return where.empty() && from_utc.empty() && to_utc.empty();
}

FactFilter::FactFilter(const ResponseFilter& filter, const KeyIds& ids)
    : from_(Bound(filter.from_utc)), to_(Bound(filter.to_utc)) {
  for (const auto& [field, values] : filter.where) {
    std::vector<std::int64_t> keys;
    for (const std::string& value : values) {
      const auto found = ids.find(ChoiceKey(field, value));
      if (found != ids.end()) keys.push_back(found->second);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // A field whose values have no id can match no response. It still gets an empty entry, so
    // fields_ keeps one entry per where field.
    if (keys.empty()) impossible_ = true;
    fields_.push_back(std::move(keys));
  }
}

bool FactFilter::Passes(std::int64_t at, std::string_view facts) const {
  // to_ is exclusive: a response received exactly at to_ fails.
  if (impossible_ || (from_ && at < *from_) || (to_ && at >= *to_)) {
    return false;
  }
  if (fields_.empty()) return true;
  // Facts come in ascending key order, as do each field's keys.
  thread_local std::vector<std::int64_t> keys;
  keys.clear();
  ForEachFact(facts, [&](const Fact& fact) { keys.push_back(fact.key); });
  // Fields combine by AND and values within a field by OR: a field passes when any of its ids is
  // among the response's keys.
  for (const std::vector<std::int64_t>& field : fields_) {
    bool found = false;
    for (const std::int64_t key : field) {
      // binary_search needs sorted keys, so this relies on the facts coming in ascending key
      // order.
      if (std::binary_search(keys.begin(), keys.end(), key)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

std::optional<NarrowestField> Narrowest(
    const FactFilter& filter, const KeyIds& ids,
    const std::map<TallyKey, std::int64_t>& counts) {
  std::unordered_map<std::int64_t, std::int64_t> tallies;
  // Tally keys without an id get no entry and so count as 0 responses.
  for (const auto& [key, count] : counts) {
    if (const auto id = ids.find(key); id != ids.end()) {
      tallies[id->second] = count;
    }
  }
  std::optional<NarrowestField> narrowest;
  for (const std::vector<std::int64_t>& field : filter.fields()) {
    std::int64_t responses = 0;
    for (const std::int64_t key : field) {
      const auto found = tallies.find(key);
      if (found != tallies.end()) responses += found->second;
    }
    // Strict less-than keeps the earlier field on a tie.
    if (!narrowest || responses < narrowest->responses) {
      // keys points into the filter's fields_, so it is valid only while the filter lives.
      narrowest = NarrowestField{&field, responses};
    }
  }
  return narrowest;
}

FactCounter::FactCounter(const KeyIds& ids, const CountRequest& request) {
  std::int64_t last_id = 0;
  for (const auto& [key, id] : ids) {
    if (keys_.empty() || id < first_id_) first_id_ = id;
    last_id = std::max(last_id, id);
    keys_.push_back(&key);
  }
  // Ids 100 to 150 give a 51-entry vector indexed by id - 100. Wider spans use sparse_, and Index
  // tells the two apart by whether sparse_ is empty.
  const bool dense = !ids.empty() && last_id - first_id_ < kDenseSpan;
  by_offset_.assign(dense ? last_id - first_id_ + 1 : 0, -1);
  int index = 0;
  // Dense indexes follow the map's key order, the same order keys_ was filled in.
  for (const auto& [key, id] : ids) {
    if (dense) {
      by_offset_[id - first_id_] = index++;
    } else {
      sparse_[id] = index++;
    }
  }
  counts_.assign(keys_.size(), 0);
  groups_of_.resize(keys_.size());
  by_value_of_.assign(keys_.size(), -1);
  for (const auto& [name, fields] : request.groups) {
    const int group = static_cast<int>(group_names_.size());
    group_names_.push_back(name);
    for (const std::string& field : fields) {
      // A group counts a response that posted the answered key of any of its fields. Fields with
      // no id are dropped from the group.
      const auto found = ids.find(AnsweredKey(field));
      if (found != ids.end()) {
        groups_of_[Index(found->second)].push_back(group);
      }
    }
  }
  answered_.assign(group_names_.size(), 0);
  group_stamp_.assign(group_names_.size(), -1);
  if (!request.by.empty()) {
    for (const auto& [key, id] : ids) {
      // Only keys of the by field whose value starts with '=' become by values, stored without the
      // '='.
      if (key.field == request.by && key.value.starts_with('=')) {
        by_value_of_[Index(id)] = static_cast<int>(by_values_.size());
        by_values_.push_back(key.value.substr(1));
      }
    }
  }
  // by_counts_ is a flat matrix with one row per key and one column per by value.
  by_counts_.assign(keys_.size() * by_values_.size(), 0);
}

int FactCounter::Index(std::int64_t id) const {
  if (!sparse_.empty()) {
    const auto found = sparse_.find(id);
    return found == sparse_.end() ? -1 : found->second;
  }
  const std::int64_t offset = id - first_id_;
  if (offset < 0 || offset >= static_cast<std::int64_t>(by_offset_.size())) {
    return -1;
  }
  return by_offset_[offset];
}

void FactCounter::Add(std::int64_t at, std::string_view facts) {
  // The first response sets both bounds, since their starting 0 is not a received time.
  if (responses_ == 0 || at < first_) first_ = at;
  if (responses_ == 0 || at > last_) last_ = at;
  const std::int64_t response = responses_++;
  // Responses come mostly in order of time: the quarter of the one before
  // is the likeliest.
  const std::int64_t quarter =
      at - (at % kQuarterHour + kQuarterHour) % kQuarterHour;
  if (last_quarter_ == quarters_.end() || last_quarter_->first != quarter) {
    // std::map iterators stay valid when other entries are inserted, so the cached quarter
    // survives new quarters.
    last_quarter_ = quarters_.try_emplace(quarter, 0).first;
  }
  ++last_quarter_->second;
  seen_.clear();
  seen_by_.clear();
  ForEachFact(facts, [&](const Fact& fact) {
    const int index = Index(fact.key);
    if (index < 0) return;
    counts_[index] += fact.count;
    seen_.push_back(index);
    if (by_value_of_[index] >= 0) seen_by_.push_back(by_value_of_[index]);
    for (const int group : groups_of_[index]) {
      // group_stamp_ holds the last response number that counted each group. A response that
      // answers several fields of one group counts once, with no clearing between responses.
      if (group_stamp_[group] == response) continue;
      group_stamp_[group] = response;
      ++answered_[group];
    }
  });
  const std::size_t values = by_values_.size();
  // Each by value the response chose is crossed with every key it has, the by key itself included.
  for (const int value : seen_by_) {
    for (const int index : seen_) ++by_counts_[index * values + value];
  }
}

FilteredCounts FactCounter::Result() const {
  FilteredCounts result;
  result.responses = responses_;
  if (responses_ > 0) {
    result.first_at = IsoFromUnix(first_);
    result.last_at = IsoFromUnix(last_);
  }
  const std::size_t values = by_values_.size();
  for (std::size_t index = 0; index < keys_.size(); ++index) {
    // Keys with a zero count are left out of the tallies, while answered lists every group, zeros
    // included.
    if (counts_[index] != 0) result.tallies[*keys_[index]] = counts_[index];
    for (std::size_t value = 0; value < values; ++value) {
      if (const std::int64_t count = by_counts_[index * values + value]) {
        result.by[{*keys_[index], by_values_[value]}] = count;
      }
    }
  }
  for (std::size_t group = 0; group < group_names_.size(); ++group) {
    result.answered[group_names_[group]] = answered_[group];
  }
  result.quarter_hours = quarters_;
  return result;
}

std::set<std::string, std::less<>> TextFields(const KeyIds& ids) {
  std::set<std::string, std::less<>> fields, by_value;
  for (const auto& [key, id] : ids) {
    if (key.field.empty()) continue;
    // A field with an answered key (empty value) is a text field unless some key counts it by
    // value.
    if (key.value.empty()) fields.insert(key.field);
    if (key.value.starts_with('=')) by_value.insert(key.field);
  }
  for (const std::string& field : by_value) fields.erase(field);
  return fields;
}

bool ContainsFolded(std::string_view haystack, std::string_view needle) {
  // An empty needle returns true before any search.
  return needle.empty() ||
         std::search(haystack.begin(), haystack.end(), needle.begin(),
                     needle.end(), [](char a, char b) {
                       return Fold(a) == Fold(b);
                     }) != haystack.end();
}

}  // namespace pollwick
