// The responses in one SQLite file: WAL and synchronous=FULL, so a commit
// is on disk when Add returns. One writer connection; readers take their own.
#ifndef POLLWICK_COLLECTOR_STORE_SQLITE_STORE_H_
#define POLLWICK_COLLECTOR_STORE_SQLITE_STORE_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "collector/store/batch_counters.h"
#include "collector/store/connection_pool.h"
#include "collector/store/fact_blocks.h"
#include "collector/store/filtered_count.h"
#include "collector/store/recent_posts.h"
#include "collector/store/response_store.h"

struct sqlite3;

namespace pollwick {

class SqliteStore : public ResponseStore {
 public:
  // Opens or creates the database at `path`; its folder must exist.
  // Throws StoreError.
  explicit SqliteStore(std::string path);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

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
  // Kept in the file "<database>.token" beside the database, mode 0600.
  std::string KeptToken(std::string_view fresh) override;
  // Kept in the table `settings`, read when the store opens.
  std::string FormSecret() override;
  std::vector<Delivery> TakeDue(std::chrono::milliseconds lease,
                                int limit) override;
  void Finish(const Delivery& delivery, const DeliveryEnd& end) override;
  NotifyState Notify(std::string_view page) override;

 private:
  class Connection;
  // Called with each response that passes; false stops the walk. It runs
  // while the walk's statement is open, so it must use other statements.
  using WalkStep = std::function<bool(std::int64_t seq, std::int64_t at,
                                      std::string_view facts)>;

  // Whether a page takes responses, and how many more when it has a limit.
  struct PageGate {
    bool open = true;
    bool notify = false;  // the page has a notify address
    bool allow_changes = PageSettings().allow_changes;
    std::optional<std::int64_t> left;
  };
  // How often, in seconds of the responses' times, the fingerprints that
  // no longer matter are deleted.
  static constexpr std::int64_t kSweepSeconds = 60;

  ConnectionPool<Connection>::Loan Borrow();
  void UpgradeFacts(Connection& db);
  // The id of `key` of `page` in answer_keys, added when missing.
  std::int64_t KeyId(Connection& db, const std::string& page,
                     const TallyKey& key);
  // The seqs of one commit by answer key, for the index of answers.
  using Choices = std::map<std::int64_t, std::vector<std::int64_t>>;
  // The block of facts a commit adds to a page (fact_blocks.h).
  struct NewBlock {
    std::int64_t first = 0, last = 0, min_at = 0, max_at = 0;
    std::string data;
  };
  using Blocks = std::map<std::string, NewBlock, std::less<>>;
  void AddFacts(Connection& db, const NewResponse& response, std::int64_t seq,
                Choices& choices, Blocks& blocks);
  static PageGate ReadGate(Connection& db, std::string_view page);
  static void MakeFormSecret(Connection& db);
  // Stores `response`, received at unix time `at`, when it is no repeat
  // and `gate` lets it in, and counts it off the gate; or makes it the
  // next revision of the response of its load.
  AddOutcome AddOne(Connection& db, const NewResponse& response,
                    std::int64_t at, PageGate& gate, Choices& choices,
                    Blocks& blocks, BatchCounters& counters);
  // The row of `response` under `id`, at `seq` (the next one when none);
  // its seq, or nothing when a response of that id is stored already.
  static std::optional<std::int64_t> Insert(Connection& db,
                                            const NewResponse& response,
                                            std::string_view id,
                                            std::optional<std::int64_t> seq,
                                            std::int64_t revision);
  // Adds what the response stored at `seq` adds: texts, facts, counters,
  // its notice.
  void Contribute(Connection& db, const NewResponse& response,
                  std::string_view id, std::int64_t seq, const PageGate& gate,
                  Choices& choices, Blocks& blocks, BatchCounters& counters);
  // Makes `response` the next revision of `stored`, its load's response.
  void Revise(Connection& db, const NewResponse& response,
              const StoredResponse& stored, const PageGate& gate,
              Choices& choices, Blocks& blocks, BatchCounters& counters);
  // The keys of a page by id.
  using KeyNames = std::unordered_map<std::int64_t, TallyKey>;
  static KeyNames NamesOf(const KeyIds& ids);
  // Deletes the response at `seq` with what it added: its facts, texts and
  // choices, and its counters, which go into `counters` negative.
  static void TakeAway(Connection& db, std::string_view page,
                       const KeyNames& names, std::int64_t seq,
                       const std::string& received_at, const FormFields& fields,
                       BatchCounters& counters);
  // Reads into recent_ the posts that other writers logged since it last
  // read or added one.
  void CatchUp(Connection& db);
  // Whether a post with `fingerprint` was stored in the window before `at`.
  bool Repeats(Connection& db, std::string_view fingerprint, std::int64_t at);
  void SweepPosts(Connection& db, std::int64_t now);
  // Adds each page's items to its open block while that holds less than
  // kBlockBytes, else as a new block, which is then the open one.
  void WriteBlocks(Connection& db, const Blocks& blocks);
  // The first seq of the page's last block.
  static std::int64_t LastBlock(Connection& db, std::string_view page);
  static std::string RemoveFacts(Connection& db, std::string_view page,
                                 std::int64_t seq);
  static void WriteChoices(Connection& db, const Choices& choices);
  static void RemoveChoice(Connection& db, std::int64_t key, std::int64_t seq);
  void WriteCounters(Connection& db, const BatchCounters& counters);
  static PageSummary ReadSummary(Connection& db, std::string_view page);
  static std::int64_t ReadCount(Connection& db, std::string_view page);
  static std::map<TallyKey, std::int64_t> ReadTallies(Connection& db,
                                                      std::string_view page);
  static KeyIds ReadKeys(Connection& db, std::string_view page);
  static std::optional<StoredResponse> ReadResponse(Connection& db,
                                                    std::int64_t seq);
  // The response of `load_id` on `page`, without its earlier revisions.
  static std::optional<StoredResponse> ReadOfLoad(Connection& db,
                                                  std::string_view page,
                                                  std::string_view load_id);
  static std::vector<Revision> ReadEarlier(Connection& db, std::string_view id);
  static FilteredCounts CountersOf(Connection& db, std::string_view page,
                                   const CountRequest& request);
  // The responses of `page` passing `filter` with seq beyond `beyond`, in
  // the order asked: through the index of answers when the filter's
  // narrowest field is rare, else through the facts in order.
  static void Walk(Connection& db, std::string_view page,
                   const FactFilter& filter, const KeyIds& ids,
                   bool newest_first, std::int64_t beyond,
                   const WalkStep& each);
  std::vector<StoredResponse> ListResponses(std::string_view page,
                                            const ResponseFilter& filter,
                                            bool newest_first,
                                            std::int64_t beyond, int limit);
  std::vector<TextAnswer> ListTexts(std::string_view page,
                                    std::string_view field,
                                    const ResponseFilter& filter,
                                    bool newest_first, std::int64_t beyond,
                                    int limit);

  std::string path_;
  std::mutex writer_mutex_;
  std::unique_ptr<Connection> writer_;
  // The last block of facts of each page that this writer wrote, with its
  // row id; forgotten when a transaction fails or responses are deleted.
  struct OpenBlock {
    std::int64_t id;
    NewBlock block;
  };
  std::map<std::string, OpenBlock, std::less<>> open_blocks_;
  // Ids of answer_keys known to the writer, by page and key.
  std::map<std::string, std::map<TallyKey, std::int64_t>, std::less<>> key_ids_;
  std::string form_secret_;
  std::int64_t swept_at_ = 0;  // by the writer, under writer_mutex_
  RecentPosts recent_;         // the same
  ConnectionPool<Connection> readers_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_SQLITE_STORE_H_
