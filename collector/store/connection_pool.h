// The reader connections of a store: each is lent to one caller at a time
// and kept for the next, so that a results page opens no connection.
#ifndef POLLWICK_COLLECTOR_STORE_CONNECTION_POOL_H_
#define POLLWICK_COLLECTOR_STORE_CONNECTION_POOL_H_

#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pollwick {

// `Connection` has Clear(), which ends what a caller left open on it (a
// query's results, a statement's read snapshot) before it waits idle.
template <typename Connection>
class ConnectionPool {
 public:
  // A connection on loan. It goes back when the loan ends, unless by an
  // exception, which may have left it broken: then it is dropped. Only an
  // exception thrown while the loan lasts counts: a loan taken in a
  // destructor that runs during another exception's unwinding still ends
  // well.
  class Loan {
   public:
    Loan(ConnectionPool& pool, std::unique_ptr<Connection> connection)
        : pool_(pool),
          connection_(std::move(connection)),
          unwinding_at_start_(std::uncaught_exceptions()) {}
    ~Loan() {
      if (!connection_ || std::uncaught_exceptions() > unwinding_at_start_) {
        return;
      }
      connection_->Clear();
      std::lock_guard lock(pool_.mutex_);
      pool_.idle_.push_back(std::move(connection_));
    }
    Loan(Loan&&) = default;
    Connection* operator->() { return connection_.get(); }
    Connection& operator*() { return *connection_; }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<Connection> connection_;
    int unwinding_at_start_;
  };

  // An idle connection, or a new one from `make`.
  template <typename Make>
  Loan Borrow(Make make) {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<Connection> connection = std::move(idle_.back());
        idle_.pop_back();
        return Loan(*this, std::move(connection));
      }
    }
    return Loan(*this, make());
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_CONNECTION_POOL_H_
