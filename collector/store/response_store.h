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
// largest number of writers that ran at once. (Taking away, when it comes,
// subtracts in the taker's own slot.)
#ifndef POLLWICK_COLLECTOR_STORE_RESPONSE_STORE_H_
#define POLLWICK_COLLECTOR_STORE_RESPONSE_STORE_H_

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "collector/survey/form_body.h"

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
  std::string body;   // the posted bytes, as they came
  FormFields fields;  // decoded
  FormFields texts;   // the non-empty text answers, listed on the results
  std::map<TallyKey, std::int64_t> tallies;  // counters to add to
};

struct PageSummary {
  std::string page;
  std::int64_t responses = 0;
  std::string first_at, last_at;  // empty while there are none
};

struct StoredResponse {
  std::int64_t seq;  // the order of arrival within one store
  std::string id;
  std::string received_at;
  FormFields fields;
};

struct TextAnswer {
  std::int64_t seq;
  std::string value;
};

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every call may come from any thread; each implementation gives its
// readers connections of their own. Failures throw StoreError.
class ResponseStore {
 public:
  virtual ~ResponseStore() = default;

  // Stores the batch and adds its counters in one transaction. Returns only
  // once it is committed; when it throws, nothing of the batch is stored.
  // A response whose id is stored already is skipped with its counters, so
  // a batch retried after a lost reply counts once.
  virtual void Add(std::span<const NewResponse> batch) = 0;

  // Pages that have responses, by name.
  virtual std::vector<PageSummary> Pages() = 0;
  virtual PageSummary Summary(std::string_view page) = 0;
  virtual std::map<TallyKey, std::int64_t> Tallies(std::string_view page) = 0;

  // Up to `limit` responses with seq > `after`, oldest first.
  virtual std::vector<StoredResponse> ResponsesAfter(std::string_view page,
                                                     std::int64_t after,
                                                     int limit) = 0;
  // Up to `limit` responses with seq < `before`, newest first.
  virtual std::vector<StoredResponse> ResponsesBefore(std::string_view page,
                                                      std::int64_t before,
                                                      int limit) = 0;
  // Up to `limit` non-empty answers to a text field with seq < `before`,
  // newest first.
  virtual std::vector<TextAnswer> TextsBefore(std::string_view page,
                                              std::string_view field,
                                              std::int64_t before,
                                              int limit) = 0;

  // The results token kept with the store; `fresh` becomes it when none is
  // kept yet. Every process sharing the store gets the same one.
  virtual std::string KeptToken(std::string_view fresh) = 0;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_RESPONSE_STORE_H_
