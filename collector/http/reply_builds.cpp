#include "collector/http/reply_builds.h"

namespace pollwick {

ReplyBuilds::~ReplyBuilds() { StopAll(); }

bool ReplyBuilds::Start(ReplyBuild build, std::function<void(HttpReply)> done) {
  std::lock_guard lock(mutex_);
  // Threads that ended are joined here, so that they do not pile up.
  builds_.remove_if([](const Build& b) { return b.finished; });
  if (stopped_ || running_ >= at_once_) return false;
  ++running_;
  Build& entry = builds_.emplace_back();
  entry.thread = std::jthread([this, &entry, build = std::move(build),
                               done = std::move(done)](std::stop_token stop) {
    done(build(stop));
    std::lock_guard lock(mutex_);
    --running_;
    entry.finished = true;
  });
  return true;
}

void ReplyBuilds::StopAll() {
  std::list<Build> builds;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    builds.swap(builds_);
  }
  for (Build& build : builds) build.thread.request_stop();
  // The jthreads join as `builds` goes.
}

}  // namespace pollwick
