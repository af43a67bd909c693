// Where the responses live: one small interface, kept by SQLite on one
// machine and by PostgreSQL for several.
//
// Counters without a hot row. The results read counters (the responses of
// a page, the answers of each choice) rather than scan the responses, so
// every stored response adds to a few counters. Were each counter one row,
// every writer would update the same rows and each commit would wait for
// the one before it, across processes and machines. So each counter is
// spread over slots: a writer adds only to the rows of the slot it holds,
// and a read sums over the slots. The invariants every store keeps:
//
//   - A response and what it adds to its counter rows commit in one
//     transaction, and a response whose id is stored already adds nothing;
//     so each count is exactly the sum, over slots, of what the stored
//     responses added.
//   - A slot is held by one live writer at a time, so no counter row is
//     written by two writers and no writer waits for another's row.
//
// PostgreSQL's writers claim the lowest slot that no other live session
// holds (postgres_store.cpp); SQLite lets one writer in at a time anyway,
// so its writers share slot 0. Slots are reused, so their number stays the
// largest number of writers that ran at once. Deleting a response
// subtracts what it added in the deleter's own slot, so a slot's row may
// go below zero while the sum stays right.
//
// Filters without a scan of the bodies. Beside its body each response
// keeps its facts: the ids of the tally keys it added, in a few bytes, and
// its time (response_facts.h), in blocks of about 50 responses
// (fact_blocks.h). A filtered count reads the blocks of the page, or, when
// the filter names an answer few responses gave, the responses an index of
// answers points to, and counts in C++ (filtered_count.h); an unfiltered
// one reads the counter rows alone.
//
// Closing without a hot row. A page closed by hand or after N responses
// must not take one response more, though several writers store at once.
// So Add decides within its transaction, under a lock of the page: SQLite
// has one writer at a time anyway; PostgreSQL's writer takes an advisory
// lock on the page, reads the page's count and settings, and stores what
// fits. Only pages with such a setting take that way. The others keep the
// one statement without a shared row, which holds back, untouched, the
// responses of any page that has one.
//
// One response per page load. A post from the rendered form names its page
// load (load_id), and a load stores one response: its later posts are
// repeats of it (the same fields) or changes (other fields), which make
// the next revision of that response. A revision keeps the response's id
// and load; its answers before move to the earlier revisions, and what
// they added to counters, facts, texts and the index of answers is taken
// away as Delete takes it away, in the reviser's own slot, while the new
// answers are added as a new response adds them, with a new seq. So every
// count, filter, list and export sees the latest revision only, and the
// page's count does not change: a revision is no response more, and no
// closing rule refuses it for the number of responses. A unique index on
// (page, load_id) decides between posts of one load that race, in one
// batch or across processes: one is stored, and the other is then a repeat
// or a revision of it. PostgreSQL's writers change or delete a load's
// response under an advisory lock of the load, so that two changes, or a
// change and a deletion, come one after the other. Two loads are never
// merged.
//
// Repeated posts without a load. A response may carry a fingerprint of its
// page, client and body. When one with the same fingerprint was stored in
// the kRepeatWindowSeconds before it, it is not stored again (kRepeated).
// Two writers never both store them: PostgreSQL's share the fingerprint's
// row; SQLite's, one at a time, read the fingerprints the others logged
// before they decide (recent_posts.h).
//
// Notices. A response of a page with a notify address is stored with its
// row in the notify outbox, in the same transaction (notify_outbox.h); so
// is each revision.
//
// The form secret. The store keeps one secret, made with its schema, that
// signs the keys of the forms and respondents' cookies, so that every
// process sharing the store signs and checks alike.
#ifndef POLLWICK_COLLECTOR_STORE_RESPONSE_STORE_H_
#define POLLWICK_COLLECTOR_STORE_RESPONSE_STORE_H_

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "collector/store/notify_outbox.h"
#include "collector/store/response_filter.h"
#include "collector/survey/form_body.h"
#include "collector/survey/page_settings.h"

namespace pollwick {

// One counter of a page's results (see tallies.h for what keys mean).
struct TallyKey {
  std::string field;
  std::string value;
  auto operator<=>(const TallyKey&) const = default;
};

struct NewResponse {
  std::string id;           // unique, chosen by the server that took it
  std::string page;         // the page's file name, UTF-8
  std::string received_at;  // ISO 8601 UTC, "2026-01-01T12:00:00Z"
  std::string remote;       // the remote address
  std::string user_agent;
  std::string body;  // the posted bytes, as they came
  // The same for the same post from the same client: a hash of the page,
  // the client and the body. Empty: never taken for a repeat.
  std::string fingerprint;
  FormFields fields;  // decoded
  FormFields texts;   // the non-empty text answers, listed on the results
  std::map<TallyKey, std::int64_t> tallies;  // counters to add to
  // The page load the post came from: the load id of its verified form key,
  // 32 lower-case hex digits; empty for a post without one. A load stores one
  // response; its later posts are repeats or revisions of it.
  std::string load_id;
};

// Keyless posts only: a repeat of a post stored this many seconds before or
// less is not stored (a double click on the written page).
inline constexpr std::int64_t kRepeatWindowSeconds = 30;

// What became of one response of a batch.
enum class AddOutcome {
  kStored,
  // Stored before: its id, or a post with its fingerprint within the window,
  // or a post of a stored load with the same fields.
  kRepeated,
  // Not stored: its page is closed or holds closes_after responses.
  kClosed,
  // A post of a stored load with other fields: the response now holds them
  // as its next revision.
  kRevised,
  // The same, refused: its page does not take changes (allow_changes off).
  kChangeRefused,
};

struct PageSummary {
  std::string page;
  std::int64_t responses = 0;
  std::string first_at, last_at;  // empty while there are none
};

// An earlier revision of a response: the answers it held before a change.
struct Revision {
  std::int64_t revision;
  std::string received_at;
  FormFields fields;
  bool operator==(const Revision&) const = default;
};

struct StoredResponse {
  std::int64_t seq;  // the order of arrival within one store
  std::string id;
  std::string received_at;
  FormFields fields;
  std::string remote, user_agent;
  std::int64_t revision = 1;      // 1 for the first answers, +1 per change
  std::vector<Revision> earlier;  // the earlier revisions, oldest first;
                                  // filled by Response() and ResponseOfLoad()
                                  // only
};

struct TextAnswer {
  std::int64_t seq;
  std::string value;
  std::string received_at;  // its response's
};

struct CountRequest {
  // Groups whose answered count is wanted (a question: its number -> its
  // fields). A response answered a group when it posted more than blanks in
  // any of the group's fields.
  std::map<std::string, std::vector<std::string>, std::less<>> groups;
  std::string by;  // set: also count each tally key against by's values
};

struct FilteredCounts {
  std::int64_t responses = 0;
  std::string first_at, last_at;             // empty when none
  std::map<TallyKey, std::int64_t> tallies;  // keys as Tallies() has them
  std::map<std::string, std::int64_t, std::less<>> answered;  // per group
  std::map<std::int64_t, std::int64_t>
      quarter_hours;  // UTC unix time of the
                      // quarter hour -> responses
  // (key, by's value): the responses that added to the key and posted the
  // value (blanks trimmed) in by's field.
  std::map<std::pair<TallyKey, std::string>, std::int64_t> by;
};

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every call may come from any thread; each implementation gives its
// readers connections of their own. Failures throw StoreError.
class ResponseStore : public NotifyOutbox {
 public:
  virtual ~ResponseStore() = default;

  // Stores the batch and adds its counters in one transaction (more when
  // some of its pages have a closing rule, or some of its posts change a
  // stored response: those of the others come first). Returns only once it
  // is committed, with the outcome of each response in the batch's order;
  // when it throws, nothing of the batch is stored by this call. A response
  // whose id is stored already is skipped with its counters, so a batch
  // retried after a lost reply counts once. Only responses of a page that
  // is open and holds fewer than closes_after are stored (see the essay
  // above); each with its notify outbox row when its page has a notify
  // address. A response of a load that is stored already is a repeat
  // (kRepeated: the same fields) or, on a page that is open, a change: a
  // revision (kRevised) where the page takes changes, else kChangeRefused.
  // Its own id is not used then, so a retried batch meets its own revision
  // and counts once.
  virtual std::vector<AddOutcome> Add(std::span<const NewResponse> batch) = 0;
  // Whether a post with `fingerprint` was stored in the kRepeatWindowSeconds
  // before unix time `at`: Add would answer it kRepeated.
  virtual bool StoredRecently(std::string_view fingerprint,
                              std::int64_t at) = 0;

  // The settings of `page`; the defaults when none were saved.
  virtual PageSettings Settings(std::string_view page) = 0;
  // Replaces the settings of `page`, all but a notify_secret kept already:
  // once set, that one stays.
  virtual void SaveSettings(std::string_view page,
                            const PageSettings& settings) = 0;

  // Pages that have responses, by name.
  virtual std::vector<PageSummary> Pages() = 0;
  virtual PageSummary Summary(std::string_view page) = 0;
  virtual std::map<TallyKey, std::int64_t> Tallies(std::string_view page) = 0;

  // The counts of the responses that pass `filter` (its search aside).
  // Unfiltered and without `by` it reads counters only. A group of one
  // field counts that field's answered key; a group of several, unfiltered,
  // counts the question's key that the response added when it came
  // (GroupKey in tallies.h).
  virtual FilteredCounts Count(std::string_view page,
                               const ResponseFilter& filter,
                               const CountRequest& request) = 0;

  // Up to `limit` responses passing `filter` (search included: name, e-mail
  // and text answers) with seq > `after`, oldest first.
  virtual std::vector<StoredResponse> ResponsesAfter(
      std::string_view page, const ResponseFilter& filter, std::int64_t after,
      int limit) = 0;
  // The same with seq < `before`, newest first.
  virtual std::vector<StoredResponse> ResponsesBefore(
      std::string_view page, const ResponseFilter& filter, std::int64_t before,
      int limit) = 0;
  // Up to `limit` non-empty answers to a text field, of responses passing
  // `filter`, whose text holds the filter's search (case folded as ASCII),
  // with seq < `before`, newest first.
  virtual std::vector<TextAnswer> TextsBefore(std::string_view page,
                                              std::string_view field,
                                              const ResponseFilter& filter,
                                              std::int64_t before,
                                              int limit) = 0;
  // The same with seq > `after`, oldest first.
  virtual std::vector<TextAnswer> TextsAfter(std::string_view page,
                                             std::string_view field,
                                             const ResponseFilter& filter,
                                             std::int64_t after, int limit) = 0;

  // One response of `page`, with its address and browser and its earlier
  // revisions.
  virtual std::optional<StoredResponse> Response(std::string_view page,
                                                 std::string_view id) = 0;
  // The response that page load `load_id` stored on `page`, as its latest
  // revision, or nothing.
  virtual std::optional<StoredResponse> ResponseOfLoad(
      std::string_view page, std::string_view load_id) = 0;

  // Deletes those of `ids` that belong to `page`, each with its earlier
  // revisions; returns how many. Counters
  // go down in the deleter's own slot; the body leaves the file (SQLite
  // secure_delete; PostgreSQL deleted rows).
  virtual std::int64_t Delete(std::string_view page,
                              std::span<const std::string> ids) = 0;

  // Every response passing `filter` (its search aside, as counts do),
  // oldest first, read in chunks so that memory does not grow with the
  // count; `each` returns false to stop.
  virtual void ForEachResponse(
      std::string_view page, const ResponseFilter& filter,
      const std::function<bool(const StoredResponse&)>& each) = 0;

  // The page's own bytes, kept when its first response is stored and again
  // when the page changes, so results outlive the file.
  virtual void KeepPage(std::string_view page, std::string_view bytes) = 0;
  virtual std::optional<std::string> KeptPage(std::string_view page) = 0;

  // The results token kept with the store; `fresh` becomes it when none is
  // kept yet. Every process sharing the store gets the same one.
  virtual std::string KeptToken(std::string_view fresh) = 0;
  // The secret that signs form keys and respondents' cookies: made with the
  // schema (at creation, or by the upgrade step), 32 random bytes as 64 hex
  // digits, the same for every process sharing the store.
  virtual std::string FormSecret() = 0;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_RESPONSE_STORE_H_
