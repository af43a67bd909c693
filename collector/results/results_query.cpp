/*
 * Parses the query string of a results address into a ResultsQuery, and writes a ResultsQuery back
 * as a query string. ReadQueryParts splits the text at '&' and decodes each piece.
 * ReadResultsQuery walks those pieces: it keeps the last from, to, by, q, values, list, before and
 * after, collects distinct where pairs, and throws BadResultsQuery for malformed ones. Adding,
 * Removing and Unpaged derive new queries for links and drop the paging state. Text encodes a
 * query so that reading it again gives the same fields.
 */
#include "collector/results/results_query.h"

#include <algorithm>

#include "collector/survey/form_body.h"
#include "collector/survey/page_structure.h"
#include "generator/whole_number.h"

namespace pollwick {
namespace {

// A sequence number: decimal digits only, and no more than fit.
std::int64_t ReadSeq(std::string_view name, std::string_view text) {
  // An empty result from ParseNumber becomes a 400 line naming the parameter, such as "before=
  // needs a whole number".
  const auto number = ParseNumber<std::int64_t>(text);
  if (!number) {
    throw BadResultsQuery(std::string(name) + "= needs a whole number");
  }
  return *number;
}

// The day is checked by asking UTC for its start, but the text is kept as given, so that Filter
// can convert it later in the results' own zone.
std::string ReadDay(std::string_view name, std::string_view text) {
  // Whether a day is real does not depend on the zone.
  if (!ResultsTimeZone::Utc().DayStartUtc(text)) {
    throw BadResultsQuery(std::string(name) + "= needs a day as YYYY-MM-DD");
  }
  return std::string(text);
}

void AppendPart(std::string& out, std::string_view name,
                std::string_view value) {
  // The first part opens with '?' and each later one joins with '&', so the text never ends in a
  // separator.
  out += out.empty() ? '?' : '&';
  out += name;
  out += '=';
  // Only the value is percent-encoded; the names passed here are fixed words of this file and go
  // in as they are.
  AppendPercentEncoded(out, value);
}

}  // namespace

std::vector<QueryPart> ReadQueryParts(std::string_view query) {
  std::vector<QueryPart> parts;
  while (!query.empty()) {
    // For the last piece find returns npos; substr(0, npos) then takes the rest, and the remainder
    // becomes empty, which ends the loop.
    const std::size_t end = query.find('&');
    const std::string_view raw = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view()
                                          : query.substr(end + 1);
    // Empty pieces, from "a&&b" or a trailing '&', are skipped rather than read as a nameless
    // part.
    if (raw.empty()) continue;
    std::string plain(raw);
    // '+' becomes a blank before percent-decoding, so an encoded %2B still decodes to a literal
    // '+'.
    std::replace(plain.begin(), plain.end(), '+', ' ');
    const std::size_t equals = plain.find('=');
    // The split is at the first '=', so a value may itself hold '='. A piece with no '=' gets an
    // empty value, and a name or value whose escape fails to decode becomes empty.
    parts.push_back(
        {raw, PercentDecode(plain.substr(0, equals)).value_or(""),
         equals == std::string::npos
             ? ""
             : PercentDecode(plain.substr(equals + 1)).value_or("")});
  }
  return parts;
}

std::optional<std::string> QueryValue(std::string_view query,
                                      std::string_view name) {
  for (const QueryPart& part : ReadQueryParts(query)) {
    // The first match wins; later repeats of the name are ignored.
    if (part.name == name) return part.value;
  }
  return std::nullopt;
}

ResultsQuery ReadResultsQuery(std::string_view text) {
  ResultsQuery query;
  for (const QueryPart& part : ReadQueryParts(text)) {
    const std::string& value = part.value;
    // A form sends the fields left empty too: they ask for nothing.
    if (value.empty() && part.name != "where") continue;
    if (part.name == "where") {
      // The text is split at its first ':'. No colon, or an empty field as in ":x", is refused; an
      // empty value after the colon is kept as a pair with an empty value.
      const std::size_t colon = value.find(':');
      if (colon == std::string::npos || colon == 0) {
        throw BadResultsQuery("where= needs FIELD:VALUE");
      }
      // The field is kept untrimmed while the value is trimmed, so " 2:a" and "2:a" name different
      // fields.
      const std::string field = value.substr(0, colon);
      const std::string_view wanted =
          TrimBlanks(std::string_view(value).substr(colon + 1));
      // Has drops a repeated pair, which keeps each pair in where once, in the order first given.
      if (!query.Has(field, wanted)) query.where.emplace_back(field, wanted);
    } else if (part.name == "from") {
      // For these single-valued names a repeat overwrites the earlier one, so the last one given
      // wins.
      query.from = ReadDay("from", value);
    } else if (part.name == "to") {
      query.to = ReadDay("to", value);
    } else if (part.name == "by") {
      query.by = value;
    } else if (part.name == "q") {
      query.search = std::string(TrimBlanks(value));
    } else if (part.name == "values") {
      // Any value other than "codes" turns codes off.
      query.codes = value == "codes";
    } else if (part.name == "list") {
      query.list = value;
    } else if (part.name == "before") {
      query.before = ReadSeq("before", value);
    } else if (part.name == "after") {
      query.after = ReadSeq("after", value);
    }
  }
  // This is checked after the loop, so the order of before= and after= in the address does not
  // matter.
  if (query.before && query.after) {
    throw BadResultsQuery("before= and after= do not go together");
  }
  return query;
}

// Each field maps to the set of its wanted values. from becomes the UTC start of that day in
// `zone`, and to becomes the UTC start of the following day, so the range covers the whole of the
// to day.
ResponseFilter ResultsQuery::Filter(const ResultsTimeZone& zone) const {
  ResponseFilter filter;
  for (const auto& [field, value] : where) filter.where[field].insert(value);
  // Read by ReadResultsQuery, so they are real days.
  if (!from.empty()) filter.from_utc = zone.DayStartUtc(from).value_or("");
  if (!to.empty()) filter.to_utc = zone.DayAfterUtc(to).value_or("");
  filter.search = search;
  return filter;
}

// The value is trimmed the same way ReadResultsQuery and Adding trim it, so " a " matches a stored
// "a"; the field is compared exactly.
bool ResultsQuery::Has(std::string_view field, std::string_view value) const {
  return std::find(where.begin(), where.end(),
                   std::pair{std::string(field),
                             std::string(TrimBlanks(value))}) != where.end();
}

ResultsQuery ResultsQuery::Adding(std::string_view field,
                                  std::string_view value) const {
  // Starting from Unpaged means a link that changes the filter lands on the first page of the
  // listing.
  ResultsQuery changed = Unpaged();
  if (!Has(field, value)) {
    changed.where.emplace_back(field, TrimBlanks(value));
  }
  return changed;
}

ResultsQuery ResultsQuery::Removing(std::string_view field,
                                    std::string_view value) const {
  ResultsQuery changed = Unpaged();
  // std::erase removes every equal pair; since each pair is kept only once, that removes at most
  // one.
  std::erase(changed.where,
             std::pair{std::string(field), std::string(TrimBlanks(value))});
  return changed;
}

ResultsQuery ResultsQuery::Unpaged() const {
  // Everything else is copied, including by, search and codes.
  ResultsQuery unpaged = *this;
  unpaged.list.clear();
  unpaged.before.reset();
  unpaged.after.reset();
  return unpaged;
}

ResultsQuery ResultsQuery::FilterOnly() const {
  // by, search, codes and paging keep their defaults; only what picks the responses is carried
  // over.
  ResultsQuery only;
  only.where = where;
  only.from = from;
  only.to = to;
  return only;
}

std::vector<std::pair<std::string, std::string>> ResultsQuery::Parts() const {
  std::vector<std::pair<std::string, std::string>> parts;
  for (const auto& [field, value] : where) {
    parts.emplace_back("where", field + ":" + value);
  }
  // Pointers to the string members let one loop emit from, to, by and q in that fixed order, each
  // only when it is non-empty.
  const std::pair<const char*, const std::string*> kTexts[] = {
      {"from", &from}, {"to", &to}, {"by", &by}, {"q", &search}};
  for (const auto& [name, text] : kTexts) {
    if (!text->empty()) parts.emplace_back(name, *text);
  }
  if (codes) parts.emplace_back("values", "codes");
  if (!list.empty()) parts.emplace_back("list", list);
  // before and after are written as decimal, which ReadSeq reads back.
  if (before) parts.emplace_back("before", std::to_string(*before));
  if (after) parts.emplace_back("after", std::to_string(*after));
  return parts;
}

std::string ResultsQuery::Text() const {
  std::string out;
  // Field and value are encoded separately, with a literal ':' between them; field "2" with value
  // "a)" gives "?where=2:a%29".
  for (const auto& [field, value] : where) {
    AppendPart(out, "where", field);
    out += ':';
    AppendPercentEncoded(out, value);
  }
  for (const auto& [name, value] : Parts()) {
    // where parts are skipped here because the loop above already wrote them, in the same order.
    if (name != "where") AppendPart(out, name, value);
  }
  return out;
}

}  // namespace pollwick
