// Replies that take seconds to make (a file of every response), each made
// on a thread of its own so that no server thread waits for one, and at
// most a few at once, since each takes a database reader, a core and disk.
#ifndef POLLWICK_COLLECTOR_HTTP_REPLY_BUILDS_H_
#define POLLWICK_COLLECTOR_HTTP_REPLY_BUILDS_H_

#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "collector/http/collector.h"

namespace pollwick {

class ReplyBuilds {
 public:
  static constexpr int kAtOnce = 2;

  explicit ReplyBuilds(int at_once = kAtOnce) : at_once_(at_once) {}
  // Asks every build to stop and waits for it.
  ~ReplyBuilds();
  ReplyBuilds(const ReplyBuilds&) = delete;
  ReplyBuilds& operator=(const ReplyBuilds&) = delete;

  // Runs `build` on a thread of its own and hands its reply to `done` there.
  // False, and nothing runs, when `at_once` builds run already, or once
  // StopAll was called.
  bool Start(ReplyBuild build, std::function<void(HttpReply)> done);

  // Asks every build to stop (its stop token is set), waits for it, and
  // starts no more.
  void StopAll();

 private:
  struct Build {
    std::jthread thread;
    bool finished = false;
  };
  const int at_once_;
  std::mutex mutex_;
  std::list<Build> builds_;
  int running_ = 0;
  bool stopped_ = false;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_REPLY_BUILDS_H_
