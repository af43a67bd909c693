// The responses in one SQLite file: WAL and synchronous=FULL, so a commit
// is on disk when Add returns. One writer connection; readers take their own.
#ifndef POLLWICK_COLLECTOR_STORE_SQLITE_STORE_H_
#define POLLWICK_COLLECTOR_STORE_SQLITE_STORE_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "collector/store/connection_pool.h"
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

  void Add(std::span<const NewResponse> batch) override;
  std::vector<PageSummary> Pages() override;
  PageSummary Summary(std::string_view page) override;
  std::map<TallyKey, std::int64_t> Tallies(std::string_view page) override;
  std::vector<StoredResponse> ResponsesAfter(std::string_view page,
                                             std::int64_t after,
                                             int limit) override;
  std::vector<StoredResponse> ResponsesBefore(std::string_view page,
                                              std::int64_t before,
                                              int limit) override;
  std::vector<TextAnswer> TextsBefore(std::string_view page,
                                      std::string_view field,
                                      std::int64_t before, int limit) override;
  // Kept in the file "<database>.token" beside the database, mode 0600.
  std::string KeptToken(std::string_view fresh) override;

 private:
  class Connection;
  ConnectionPool<Connection>::Loan Borrow();

  std::string path_;
  std::mutex writer_mutex_;
  std::unique_ptr<Connection> writer_;
  ConnectionPool<Connection> readers_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_SQLITE_STORE_H_
