/*
 * Runs the outbox sender on its own thread. Each round takes a leased batch from the store and
 * posts each delivery through one reused libcurl handle. JudgePost weighs each result, and Finish
 * hands the outcome back to the store. Stop sets stopping_ under the mutex and wakes the waiting
 * thread, while the progress callback aborts a post in flight; deliveries of the batch not yet
 * posted are released, so they are due again at once. Page structures are cached per page and
 * parsed again only when the hash of the page's kept bytes changes.
 */
#include "collector/store/notify_sender.h"

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "collector/store/clock.h"
#include "collector/store/notify_message.h"
#include "collector/survey/signature.h"

namespace pollwick {
namespace {

// Not tried: due again at once, and the status stays.
DeliveryEnd Released() { return {DeliveryEnd::Kind::kRelease, {}, {}}; }

}  // namespace

// One libcurl handle, kept from post to post so that connections to a
// receiver stay open.
class NotifySender::Poster {
 public:
  Poster(const NotifyTiming& timing, const std::atomic<bool>& stopping)
      : timing_(timing), stopping_(stopping) {
    // libcurl's global setup must run once per process before any handle exists; call_once covers
    // several senders starting at once.
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
  }
  ~Poster() { curl_easy_cleanup(curl_); }
  Poster(const Poster&) = delete;
  Poster& operator=(const Poster&) = delete;

  PostResult Post(const std::string& url, const std::string& body,
                  const std::string& signature) {
    // A handle that failed to start makes every post a failure with status 0, which JudgePost
    // retries.
    if (!curl_) return {0, "libcurl could not start", std::nullopt};
    curl_slist* headers = nullptr;
    // The empty "Expect:" header keeps libcurl from sending Expect: 100-continue and waiting for
    // the receiver's go-ahead before the body.
    for (const std::string& header :
         {std::string("Content-Type: application/json"),
          "X-Pollwick-Signature: sha256=" + signature,
          std::string("Expect:")}) {
      headers = curl_slist_append(headers, header.c_str());
    }
    // Reset drops the previous post's options but keeps the handle's open connections, so every
    // option is set anew below.
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, "pollwick");
    // libcurl does not copy POSTFIELDS; body lives in the caller's frame until perform returns.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body.size()));
    // Keeps libcurl's timeouts from using signals, which a thread other than the main one cannot
    // rely on.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(timing_.timeout.count()));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Discard);
    // Checked between the transfer's steps, so that stopping ends a slow
    // post at once.
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, &stopping_);
    const CURLcode code = curl_easy_perform(curl_);
    // The header list is read during the transfer, so it is freed only after perform.
    curl_slist_free_all(headers);
    PostResult result;
    // Any transfer failure, including Progress's abort on Stop, leaves status 0 with libcurl's
    // message as the error.
    if (code != CURLE_OK) {
      result.error = curl_easy_strerror(code);
      return result;
    }
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
    curl_off_t retry_after = 0;
    // libcurl reports Retry-After in seconds, and 0 when the answer gave none.
    if (curl_easy_getinfo(curl_, CURLINFO_RETRY_AFTER, &retry_after) ==
            CURLE_OK &&
        retry_after > 0) {
      result.retry_after = std::chrono::seconds(retry_after);
    }
    return result;
  }

 private:
  static std::size_t Discard(char*, std::size_t size, std::size_t count,
                             void*) {
    return size * count;
  }
  static int Progress(void* stopping, curl_off_t, curl_off_t, curl_off_t,
                      curl_off_t) {
    // A nonzero return makes libcurl abort the transfer at once.
    return static_cast<const std::atomic<bool>*>(stopping)->load() ? 1 : 0;
  }

  // References into the NotifySender, which outlives this Poster: Run owns it, and Stop joins
  // Run's thread.
  const NotifyTiming& timing_;
  const std::atomic<bool>& stopping_;
  CURL* curl_ = nullptr;
};

NotifySender::NotifySender(ResponseStore& store, LogSink& log,
                           NotifyTiming timing)
    : store_(store), log_(log), timing_(timing) {
  // thread_ is the last member, so everything Run reads is set before the thread starts.
  thread_ = std::thread([this] { Run(); });
}

NotifySender::~NotifySender() { Stop(); }

void NotifySender::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so Run cannot miss it between checking its wait predicate and starting
    // to wait.
    stopping_ = true;
  }
  wake_.notify_all();
  // joinable guards a second Stop, such as the destructor's after an explicit one.
  if (thread_.joinable()) thread_.join();
}

void NotifySender::Run() {
  // Made on the sender's thread, so the handle is used by one thread only.
  Poster poster(timing_, stopping_);
  // A store that fails every round (a database gone) is told of once, not
  // every second.
  std::string failing;
  while (!stopping_) {
    bool busy = false;
    try {
      busy = DeliverBatch(poster);
      failing.clear();
    } catch (const std::exception& failure) {
      // The same message as the last round is not logged again; a successful round clears it, so
      // the next failure is logged.
      if (failure.what() != failing) {
        failing = failure.what();
        log_.Line("pollwick: notify: " + failing);
      }
    }
    // A round that found work goes on at once. An empty or failed round waits poll, or until Stop
    // wakes it.
    if (busy) continue;
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timing_.poll, [this] { return stopping_.load(); });
  }
}

bool NotifySender::DeliverBatch(Poster& poster) {
  // Measured before TakeDue, so this local deadline falls no later than the lease the store sets.
  const auto taken_at = std::chrono::steady_clock::now();
  const std::vector<Delivery> batch =
      store_.TakeDue(timing_.lease(), timing_.batch);
  for (const Delivery& delivery : batch) {
    // A post that might outlast the lease is left to the next round: no
    // other sender may post it while this one does.
    const bool in_time =
        std::chrono::steady_clock::now() + timing_.timeout + timing_.timeout <
        taken_at + timing_.lease();
    // With timeout 10 s and batch 4 the lease is 60 s. A post starts only while now plus two
    // timeouts is still before the lease ends: at 35 s, 35 + 20 < 60, so it runs and ends by 45 s.
    const DeliveryEnd end =
        stopping_ || !in_time ? Released() : Deliver(poster, delivery);
    // Released rows are finished too, so they are due again at once rather than when their lease
    // would run out.
    store_.Finish(delivery, end);
  }
  return !batch.empty();
}

DeliveryEnd NotifySender::Deliver(Poster& poster, const Delivery& delivery) {
  // Taken before the post, so the status tells when it began.
  const std::string now = IsoUtc(std::chrono::system_clock::now());
  const PageSettings settings = store_.Settings(delivery.page);
  // The address is read at post time; if it is gone, the row is dropped instead of posted.
  if (!settings.notify_url) {
    return {DeliveryEnd::Kind::kDone,
            {},
            now + ": the notify address was removed, dropped"};
  }
  const std::optional<StoredResponse> response =
      store_.Response(delivery.page, delivery.response_id);
  if (!response) {
    return {DeliveryEnd::Kind::kDone,
            {},
            now + ": the response was deleted, dropped"};
  }
  const std::string body =
      NotifyMessage(delivery.page, *StructureOf(delivery.page), *response);
  const PostResult post = poster.Post(*settings.notify_url, body,
                                      Signature(settings.notify_secret, body));
  // A post that Stop cut off says nothing of the receiver. The row is released, with its attempts
  // and status unchanged.
  if (stopping_ && post.status == 0) return Released();
  const DeliveryEnd end = JudgePost(post, delivery, timing_, now);
  // Every end but a 2xx is logged: retries, give-ups and drops alike.
  if (end.kind != DeliveryEnd::Kind::kDone || post.status < 200 ||
      post.status >= 300) {
    log_.Line("pollwick: notify " + delivery.page + " " + delivery.response_id +
              ": " + end.status);
  }
  return end;
}

std::shared_ptr<const PageStructure> NotifySender::StructureOf(
    const std::string& page) {
  // A page with no kept bytes is read as empty bytes.
  const std::string bytes = store_.KeptPage(page).value_or("");
  const std::size_t hash = std::hash<std::string>()(bytes);
  // Only the sender's thread touches structures_, so no lock guards it.
  KeptStructure& kept = structures_[page];
  // The structure is parsed again only when the hash of the bytes differs from the one kept.
  if (!kept.structure || kept.hash != hash) {
    kept = {hash,
            std::make_shared<const PageStructure>(ReadPageStructure(bytes))};
  }
  return kept.structure;
}

}  // namespace pollwick
