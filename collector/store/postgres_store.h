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
#include <string>
#include <vector>

#include "collector/store/connection_pool.h"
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
  // Kept in the table pollwick_settings.
  std::string KeptToken(std::string_view fresh) override;

 private:
  class Connection;
  ConnectionPool<Connection>::Loan Borrow();
  int ClaimSlot(Connection& db);
  void AddOnce(Connection& db, std::span<const NewResponse> batch);

  std::string address_;
  std::mutex writer_mutex_;
  std::unique_ptr<Connection> writer_;
  int slot_ = -1;  // the counter slot writer_ holds; -1 before it claims one
  ConnectionPool<Connection> readers_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_POSTGRES_STORE_H_
