// The responses in PostgreSQL, for several `serve` processes on several
// machines. Each batch is one statement, and so one transaction.
// A response's id is unique, so a batch sent again after a lost
// connection stores and counts each response once. Each process's writer
// adds to counter rows of a slot of its own (see response_store.h), so
// writers on one database never wait for each other's rows.
#ifndef POLLWICK_COLLECTOR_STORE_POSTGRES_STORE_H_
#define POLLWICK_COLLECTOR_STORE_POSTGRES_STORE_H_

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "collector/store/batch_counters.h"
#include "collector/store/connection_pool.h"
#include "collector/store/fact_blocks.h"
#include "collector/store/filtered_count.h"
#include "collector/store/response_facts.h"
#include "collector/store/response_store.h"

namespace pollwick {

class PostgresStore : public ResponseStore {
 public:
  // Connects to `address` (a postgresql:// connection URI) and makes the
  // tables when they are missing. Throws StoreError.
  explicit PostgresStore(std::string address);
  ~PostgresStore() override;
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  std::vector<AddOutcome> Add(std::span<const NewResponse> batch) override;
  bool StoredRecently(std::string_view fingerprint, std::int64_t at) override;
  PageSettings Settings(std::string_view page) override;
  void SaveSettings(std::string_view page,
                    const PageSettings& settings) override;
  std::vector<PageSummary> Pages() override;
  PageSummary Summary(std::string_view page) override;
  std::map<TallyKey, std::int64_t> Tallies(std::string_view page) override;
  FilteredCounts Count(std::string_view page, const ResponseFilter& filter,
                       const CountRequest& request) override;
  std::vector<StoredResponse> ResponsesAfter(std::string_view page,
                                             const ResponseFilter& filter,
                                             std::int64_t after,
                                             int limit) override;
  std::vector<StoredResponse> ResponsesBefore(std::string_view page,
                                              const ResponseFilter& filter,
                                              std::int64_t before,
                                              int limit) override;
  std::vector<TextAnswer> TextsBefore(std::string_view page,
                                      std::string_view field,
                                      const ResponseFilter& filter,
                                      std::int64_t before, int limit) override;
  std::vector<TextAnswer> TextsAfter(std::string_view page,
                                     std::string_view field,
                                     const ResponseFilter& filter,
                                     std::int64_t after, int limit) override;
  std::optional<StoredResponse> Response(std::string_view page,
                                         std::string_view id) override;
  std::optional<StoredResponse> ResponseOfLoad(
      std::string_view page, std::string_view load_id) override;
  std::int64_t Delete(std::string_view page,
                      std::span<const std::string> ids) override;
  void ForEachResponse(
      std::string_view page, const ResponseFilter& filter,
      const std::function<bool(const StoredResponse&)>& each) override;
  void KeepPage(std::string_view page, std::string_view bytes) override;
  std::optional<std::string> KeptPage(std::string_view page) override;
  // Kept in the table pollwick_settings.
  std::string KeptToken(std::string_view fresh) override;
  // Kept in the table pollwick_settings, read when the store opens.
  std::string FormSecret() override;
  std::vector<Delivery> TakeDue(std::chrono::milliseconds lease,
                                int limit) override;
  void Finish(const Delivery& delivery, const DeliveryEnd& end) override;
  NotifyState Notify(std::string_view page) override;

 private:
  class Connection;
  // Called with each response that passes; false stops the walk.
  using WalkStep = std::function<bool(std::int64_t seq, std::int64_t at,
                                      std::string_view facts)>;

  ConnectionPool<Connection>::Loan Borrow();
  // How often, in seconds of the responses' times, the fingerprints that
  // no longer matter are deleted.
  static constexpr std::int64_t kSweepSeconds = 60;

  int ClaimSlot(Connection& db);
  void SweepPosts(Connection& db, std::span<const NewResponse> batch);
  std::vector<AddOutcome> AddOnce(Connection& db,
                                  std::span<const NewResponse> batch);
  // Stores those of `held` (indexes into `batch`) that their pages take,
  // in a transaction under the pages' locks, and sets their outcomes; those
  // of a load that stored a response already go to `changes`.
  void AddHeld(Connection& db, std::span<const NewResponse> batch,
               const std::vector<std::size_t>& held,
               std::vector<AddOutcome>& outcomes,
               std::vector<std::size_t>& changes);
  // Makes each of `changes` a repeat or a revision of its load's response,
  // in a transaction under the loads' locks, and sets its outcome; those
  // whose load has no response go to `held`.
  void AddChanges(Connection& db, std::span<const NewResponse> batch,
                  const std::vector<std::size_t>& changes,
                  std::vector<AddOutcome>& outcomes,
                  std::vector<std::size_t>& held);
  // Runs kAddBatch on the `chosen` of `batch`, as `revision`, holding back
  // the responses of pages with a closing rule when `hold`: the index and
  // word ("held", "repeated") of each response not stored.
  std::vector<std::pair<std::size_t, std::string>> RunBatch(
      Connection& db, std::span<const NewResponse> batch,
      const std::vector<std::size_t>& chosen, bool hold, std::int64_t revision);
  static void MakeFormSecret(Connection& db);
  void UpgradeFacts(Connection& db);
  void ResolveKeys(Connection& db, std::span<const NewResponse> responses);
  void AddFacts(Connection& db,
                const std::vector<std::pair<std::int64_t, NewResponse>>& rows);
  // The id of a resolved key (ResolveKeys), or null.
  const std::int64_t* KeyIdOf(std::string_view page, const TallyKey& key) const;
  // The same for a key that must be resolved; throws StoreError if not.
  std::int64_t KeyIdFor(std::string_view page, const TallyKey& key) const;
  std::vector<Fact> FactsOf(const NewResponse& response) const;
  // The list of one answer's responses that an upgrade adds.
  struct NewChoice {
    std::int64_t first = 0, last = 0;
    std::string items;
  };
  static void WriteCounters(Connection& db, const BatchCounters& counters,
                            int slot);
  // Deletes those of `ids` that belong to `page` with what they added,
  // their counters in this writer's slot; their earlier revisions stay.
  std::int64_t TakeAway(Connection& db, std::string_view page,
                        std::span<const std::string> ids);
  static std::vector<Revision> ReadEarlier(Connection& db, std::string_view id);
  static PageSummary ReadSummary(Connection& db, std::string_view page);
  static std::map<TallyKey, std::int64_t> ReadTallies(Connection& db,
                                                      std::string_view page);
  static KeyIds ReadKeys(Connection& db, std::string_view page);
  // Each response of `page` passing `filter`, in no order, read a chunk at
  // a time: through the index of answers when the filter's narrowest
  // field is rare, else from every block of facts.
  static void Scan(Connection& db, std::string_view page,
                   const FactFilter& filter, const KeyIds& ids,
                   const WalkStep& each);
  // The seqs of the responses passing `filter` beyond `beyond`, in the
  // order asked.
  static std::vector<std::int64_t> MatchingSeqs(Connection& db,
                                                std::string_view page,
                                                const ResponseFilter& filter,
                                                bool newest_first,
                                                std::int64_t beyond);
  // Calls `read` with chunks of `seqs` in order until it returns false. The
  // first chunk holds `first` seqs and each later one twice as many, up to
  // kChunk: a page that shows a few answers asks for a few, and the server
  // looks up each listed seq however few rows are wanted.
  static void ReadInChunks(
      const std::vector<std::int64_t>& seqs, std::size_t first,
      const std::function<bool(const std::vector<std::int64_t>*)>& read);
  static void RemoveChoices(Connection& db,
                            const std::vector<std::string> (&listed)[2],
                            const std::set<std::int64_t>& gone);
  static void RemoveFacts(Connection& db, std::string_view page,
                          const std::set<std::int64_t>& gone,
                          const std::function<void(const FactItem&)>& taken);
  std::vector<StoredResponse> ListResponses(std::string_view page,
                                            const ResponseFilter& filter,
                                            bool newest_first,
                                            std::int64_t beyond, int limit);
  std::vector<TextAnswer> ListTexts(std::string_view page,
                                    std::string_view field,
                                    const ResponseFilter& filter,
                                    bool newest_first, std::int64_t beyond,
                                    int limit);

  std::string address_;
  std::mutex writer_mutex_;
  std::unique_ptr<Connection> writer_;
  int slot_ = -1;  // the counter slot writer_ holds; -1 before it claims one
  std::string form_secret_;
  std::int64_t swept_at_ = 0;  // by the writer, under writer_mutex_
  // The block of facts (fact_blocks.h) that the writer appends to, per
  // page: its name and size. Blocks are the slot's, so a new slot starts
  // new ones.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>>
      open_blocks_;
  // Ids of pollwick_answer_keys known to the writer, by page and key.
  std::map<std::string, std::map<TallyKey, std::int64_t>, std::less<>> key_ids_;
  ConnectionPool<Connection> readers_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_POSTGRES_STORE_H_
