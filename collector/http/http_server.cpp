#include "collector/http/http_server.h"

#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <variant>

#include "collector/http/client_address.h"
#include "collector/survey/page_structure.h"
#include "generator/whole_number.h"

namespace pollwick {
namespace {

// A body may run past max_body only this far before the connection is
// simply closed; up to there it is read and dropped, so the client can
// still be told 413.
constexpr std::size_t kDropFactor = 16;

// An Exchange's commit outcome beside those of AddOutcome.
constexpr int kCommitUnknown = -1, kCommitFailed = -2;

// How long Stop() waits for posts in flight.
constexpr auto kStopGrace = std::chrono::seconds(30);

std::string Header(MHD_Connection* connection, const char* name) {
  const char* value =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value ? value : "";
}

// Every value of header `name`, in the order they came.
std::vector<std::string> HeaderValues(MHD_Connection* connection,
                                      const char* name) {
  struct Search {
    const char* name;
    std::vector<std::string> values;
  } search{name, {}};
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void* state, MHD_ValueKind, const char* key,
         const char* value) -> MHD_Result {
        auto& search = *static_cast<Search*>(state);
        if (strcasecmp(key, search.name) == 0) {
          search.values.emplace_back(value ? value : "");
        }
        return MHD_YES;
      },
      &search);
  return search.values;
}

// True when the head leaves where the body ends in doubt: Content-Length
// given with different values, or beside Transfer-Encoding. The library
// would read the first length, or the chunks; a proxy in front may have
// read another, and the rest would be taken for a request of its own.
bool FramingInDoubt(MHD_Connection* connection) {
  const std::vector<std::string> lengths =
      HeaderValues(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (lengths.empty()) return false;
  if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                  MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
    return true;
  }
  std::set<std::string_view> seen;
  for (const std::string& value : lengths) {
    std::string_view rest = value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      seen.insert(TrimBlanks(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return seen.size() > 1;
}

// The query as it was requested. The library splits it into arguments; with
// unescaping turned off they are the raw pieces, but for '+', which it turns
// into a blank.
std::string Query(MHD_Connection* connection) {
  std::string query;
  MHD_get_connection_values(
      connection, MHD_GET_ARGUMENT_KIND,
      [](void* out, MHD_ValueKind, const char* key,
         const char* value) -> MHD_Result {
        auto& query = *static_cast<std::string*>(out);
        if (!query.empty()) query += '&';
        query += key;
        if (value) {
          query += '=';
          query += value;
        }
        for (char& c : query) {
          if (c == ' ') c = '+';
        }
        return MHD_YES;
      },
      &query);
  return query;
}

// Leaves escapes in the path and the query as they came: the collector
// decodes them itself and refuses what decodes badly.
std::size_t KeepEscapes(void*, MHD_Connection*, char* text) {
  return std::strlen(text);
}

ssize_t ReadStream(void* stream_state, std::uint64_t, char* buffer,
                   std::size_t max);

struct Stream {
  std::unique_ptr<BodyStream> source;
  std::string pending;
  std::size_t sent = 0;
  LogSink* log;
};

ssize_t ReadStream(void* stream_state, std::uint64_t, char* buffer,
                   std::size_t max) {
  auto& stream = *static_cast<Stream*>(stream_state);
  try {
    while (stream.sent == stream.pending.size()) {
      stream.pending.clear();
      stream.sent = 0;
      if (!stream.source->Next(stream.pending)) {
        return MHD_CONTENT_READER_END_OF_STREAM;
      }
    }
  } catch (const std::exception& failure) {
    stream.log->Line(std::string("pollwick: the reply broke off: ") +
                     failure.what());
    return MHD_CONTENT_READER_END_WITH_ERROR;
  }
  const std::size_t length = std::min(max, stream.pending.size() - stream.sent);
  std::memcpy(buffer, stream.pending.data() + stream.sent, length);
  stream.sent += length;
  return static_cast<ssize_t>(length);
}

std::set<std::string> Canonical(const std::vector<std::string>& addresses) {
  std::set<std::string> canonical;
  for (const std::string& address : addresses) {
    std::optional<std::string> spelled = CanonicalAddress(address);
    if (!spelled) {
      throw std::runtime_error("'" + address + "' is not a numeric address");
    }
    canonical.insert(std::move(*spelled));
  }
  return canonical;
}

// The connection's entry in the deadlines' registry.
Connections::Connection* Tracked(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Connections::Connection*>(info->socket_context)
              : nullptr;
}

// The admission limits that `limits` give for a process that may open
// `descriptors` files.
AdmissionLimits SizeAdmission(const ServerLimits& limits,
                              std::uint64_t descriptors) {
  // An eighth and some more stay for the database, the files served and
  // the library's own; of the rest, three quarters serve and one waits.
  constexpr std::uint64_t kMostServed = 10000;
  const std::uint64_t spare = 64 + descriptors / 8;
  const std::uint64_t usable = descriptors > spare ? descriptors - spare : 0;
  AdmissionLimits sized;
  sized.active = limits.connections
                     ? limits.connections
                     : static_cast<unsigned>(std::clamp<std::uint64_t>(
                           usable * 3 / 4, 8, kMostServed));
  sized.waiting = limits.waiting
                      ? limits.waiting
                      : static_cast<unsigned>(std::min<std::uint64_t>(
                            usable > sized.active ? usable - sized.active : 0,
                            sized.active));
  sized.per_address = limits.connections_per_address;
  sized.waiting_per_address = limits.waiting_per_address;
  sized.new_address_share = std::min(
      sized.active - 1, sized.active * limits.new_address_share_percent / 100);
  sized.wait_limit = limits.wait_seconds
                         ? std::chrono::milliseconds(limits.wait_seconds * 1000)
                         : std::chrono::milliseconds::max();
  return sized;
}

}  // namespace

// One request, from its headers to its reply.
struct HttpServer::Exchange {
  // The connection's entry with the deadlines; null only if the library
  // started a connection that was never handed to it.
  Connections::Connection* tracked = nullptr;
  RequestHead head;
  std::string body;
  std::size_t received = 0;
  bool answered = false;  // a reply is queued
  bool waiting = false;   // suspended until its commit or build is done
  // The commit's outcome: an AddOutcome, kCommitFailed, or kCommitUnknown.
  std::atomic<int> outcome{kCommitUnknown};
  std::string load_id;  // the page load of the post being committed
  std::unique_ptr<HttpReply> built;  // the build's reply
  int status = 0;
};

struct ServerCallbacks {
  // What `answer` gives, or a 503 when it throws: a database that fails
  // costs the one request, never the process.
  template <typename Answer>
  static auto Guarded(HttpServer& server, Answer answer) -> decltype(answer()) {
    try {
      return answer();
    } catch (const std::exception& failure) {
      server.log_.Line(std::string("pollwick: ") + failure.what());
      return TextReply(503, "The server could not answer; please try again.");
    }
  }

  static MHD_Result Handle(void* self, MHD_Connection* connection,
                           const char* url, const char* method, const char*,
                           const char* upload_data,
                           std::size_t* upload_data_size, void** state) {
    auto& server = *static_cast<HttpServer*>(self);
    if (*state == nullptr) {
      auto* exchange = new HttpServer::Exchange;
      *state = exchange;
      return Begin(server, connection, url, method, *exchange);
    }
    auto& exchange = *static_cast<HttpServer::Exchange*>(*state);
    if (*upload_data_size > 0) {
      return TakeBody(server, exchange, upload_data, upload_data_size);
    }
    if (exchange.answered) return MHD_YES;
    // The request is whole: what follows is the server's time, not the
    // client's.
    if (exchange.tracked) Connections::Busy(*exchange.tracked);
    return exchange.head.method == "POST"
               ? AnswerPost(server, connection, exchange)
               : AnswerOther(server, connection, exchange);
  }

  // The request's head, read on the first call.
  static void ReadHead(HttpServer& server, MHD_Connection* connection,
                       const char* url, const char* method,
                       HttpServer::Exchange& exchange) {
    exchange.tracked = Tracked(connection);
    if (exchange.tracked) Connections::HeadDone(*exchange.tracked);
    RequestHead& head = exchange.head;
    head.method = method;
    head.path = url;
    head.query = Query(connection);
    head.content_type = Header(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
    const std::string length =
        Header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length.empty()) {
      // A length that is no number is refused as too long.
      head.content_length = ParseNumber<std::uint64_t>(length).value_or(
          std::numeric_limits<std::uint64_t>::max());
    }
    head.authorization = Header(connection, MHD_HTTP_HEADER_AUTHORIZATION);
    head.cookie = Header(connection, MHD_HTTP_HEADER_COOKIE);
    head.user_agent = Header(connection, MHD_HTTP_HEADER_USER_AGENT);
    head.host = Header(connection, MHD_HTTP_HEADER_HOST);
    head.origin = Header(connection, MHD_HTTP_HEADER_ORIGIN);
    head.fetch_site = Header(connection, "Sec-Fetch-Site");
    const ForwardedClient client = server.Client(connection, exchange);
    head.remote = client.address;
    head.secure = server.tls_ != nullptr || client.secure;
  }

  // The first call: the head is read, and a POST is screened before its
  // body arrives.
  static MHD_Result Begin(HttpServer& server, MHD_Connection* connection,
                          const char* url, const char* method,
                          HttpServer::Exchange& exchange) {
    ReadHead(server, connection, url, method, exchange);
    const RequestHead& head = exchange.head;
    if (FramingInDoubt(connection)) {
      HttpReply reply = TextReply(400, "The request's length is unclear.");
      reply.headers.emplace_back("Connection", "close");
      return Send(server, connection, exchange, std::move(reply));
    }
    // Anything but a refused POST is answered on the next call, once the
    // request is whole: a reply queued now would close the connection.
    if (head.method != "POST") return MHD_YES;
    if (auto refusal =
            Guarded(server, [&] { return server.collector_.Screen(head); })) {
      return Send(server, connection, exchange, std::move(*refusal));
    }
    return MHD_YES;
  }

  // A part of the body: kept up to the limit, counted beyond it, and the
  // connection dropped when far beyond.
  static MHD_Result TakeBody(HttpServer& server, HttpServer::Exchange& exchange,
                             const char* upload_data,
                             std::size_t* upload_data_size) {
    if (exchange.tracked) {
      Connections::BodyBytes(*exchange.tracked, *upload_data_size);
    }
    exchange.received += *upload_data_size;
    if (!exchange.answered &&
        exchange.received <= server.collector_.max_body()) {
      exchange.body.append(upload_data, *upload_data_size);
    } else {
      exchange.body.clear();
    }
    *upload_data_size = 0;
    return exchange.received > server.collector_.max_body() * kDropFactor + 4096
               ? MHD_NO
               : MHD_YES;
  }

  // Any whole request but a POST: answered here or on a build thread.
  static MHD_Result AnswerOther(HttpServer& server, MHD_Connection* connection,
                                HttpServer::Exchange& exchange) {
    if (exchange.waiting) {
      // Resumed: the build is done.
      const MHD_Result sent =
          Send(server, connection, exchange, std::move(*exchange.built));
      exchange.waiting = false;
      server.EndWaiting();
      return sent;
    }
    if (exchange.received > server.collector_.max_body()) {
      return Send(server, connection, exchange, server.collector_.TooLarge());
    }
    HttpReply reply = Guarded(server, [&] {
      return server.collector_.Answer(exchange.head, exchange.body);
    });
    if (reply.build) {
      return Build(server, connection, exchange, std::move(reply.build));
    }
    return Send(server, connection, exchange, std::move(reply));
  }

  // A whole POST: handed to the commit queue, and answered once the commit
  // is done.
  static MHD_Result AnswerPost(HttpServer& server, MHD_Connection* connection,
                               HttpServer::Exchange& exchange) {
    if (exchange.waiting) {
      // Resumed: the commit is done.
      const int outcome = exchange.outcome.load();
      const MHD_Result sent =
          Send(server, connection, exchange, Guarded(server, [&] {
                 return server.collector_.Stored(
                     exchange.head, exchange.load_id,
                     outcome == kCommitFailed
                         ? std::nullopt
                         : std::optional(static_cast<AddOutcome>(outcome)));
               }));
      exchange.waiting = false;
      server.EndWaiting();
      return sent;
    }
    if (exchange.received > server.collector_.max_body()) {
      return Send(server, connection, exchange, server.collector_.TooLarge());
    }
    auto received = Guarded(server, [&] {
      return server.collector_.Receive(exchange.head, exchange.body);
    });
    if (auto* reply = std::get_if<HttpReply>(&received)) {
      return Send(server, connection, exchange, std::move(*reply));
    }
    return Submit(server, connection, exchange,
                  std::get<NewResponse>(std::move(received)));
  }

  // The 503 of a request that came as the server stops, which then
  // closes its connection; `what_to_do` ends the sentence.
  static HttpReply Stopping(std::string_view what_to_do) {
    HttpReply reply =
        TextReply(503, "The server is stopping; " + std::string(what_to_do));
    reply.headers.emplace_back("Connection", "close");
    return reply;
  }

  // Hands the response to the commit queue and suspends the request until
  // the commit is done; the answer follows on the call that resumes it.
  static MHD_Result Submit(HttpServer& server, MHD_Connection* connection,
                           HttpServer::Exchange& exchange,
                           NewResponse response) {
    if (!server.BeginWaiting()) {
      return Send(server, connection, exchange,
                  Stopping("please send the answers again in a moment."));
    }
    exchange.waiting = true;
    exchange.load_id = response.load_id;
    MHD_suspend_connection(connection);
    const bool queued = server.queue_.Submit(
        std::move(response),
        [&exchange, connection](std::optional<AddOutcome> outcome) {
          exchange.outcome =
              outcome ? static_cast<int>(*outcome) : kCommitFailed;
          MHD_resume_connection(connection);
        });
    if (!queued) {
      exchange.outcome = kCommitFailed;
      MHD_resume_connection(connection);
    }
    return MHD_YES;
  }

  // Makes the reply on a build thread while the request waits suspended,
  // or tells the client to come back when enough builds run already.
  static MHD_Result Build(HttpServer& server, MHD_Connection* connection,
                          HttpServer::Exchange& exchange, ReplyBuild build) {
    if (!server.BeginWaiting()) {
      return Send(server, connection, exchange,
                  Stopping("please try again in a moment."));
    }
    exchange.waiting = true;
    MHD_suspend_connection(connection);
    const bool started = server.builds_.Start(
        [&server, build = std::move(build)](std::stop_token stop) {
          return Guarded(server, [&] { return build(stop); });
        },
        [&exchange, connection](HttpReply reply) {
          exchange.built = std::make_unique<HttpReply>(std::move(reply));
          MHD_resume_connection(connection);
        });
    if (!started) {
      HttpReply reply = TextReply(
          503, "Other downloads are being made; please try again in a moment.");
      reply.headers.emplace_back("Retry-After", "10");
      exchange.built = std::make_unique<HttpReply>(std::move(reply));
      MHD_resume_connection(connection);
    }
    return MHD_YES;
  }

  static MHD_Result Send(HttpServer& server, MHD_Connection* connection,
                         HttpServer::Exchange& exchange, HttpReply reply) {
    MHD_Response* response;
    if (reply.file) {
      const std::uint64_t size = reply.file->size();
      const int fd = reply.file->Release();
      response = MHD_create_response_from_fd64(size, fd);
      if (!response) close(fd);
    } else if (reply.stream) {
      auto* stream = new Stream{std::move(reply.stream), {}, 0, &server.log_};
      response = MHD_create_response_from_callback(
          MHD_SIZE_UNKNOWN, 64 * 1024, ReadStream, stream,
          [](void* state) { delete static_cast<Stream*>(state); });
      if (!response) delete stream;
    } else {
      response = MHD_create_response_from_buffer(
          reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                            reply.content_type.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : reply.headers) {
      MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    if (exchange.tracked) {
      Connections::Busy(*exchange.tracked);
      // Others of this address wait for a slot: this one is given up.
      if (server.admission_->HasWaiters(exchange.tracked->key)) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
      }
    }
    const MHD_Result queued = MHD_queue_response(
        connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    exchange.answered = true;
    exchange.status = reply.status;
    return queued;
  }

  static void Completed(void* self, MHD_Connection*, void** state,
                        MHD_RequestTerminationCode) {
    auto* exchange = static_cast<HttpServer::Exchange*>(*state);
    if (!exchange) return;
    if (exchange->tracked) Connections::RequestDone(*exchange->tracked);
    auto& server = *static_cast<HttpServer*>(self);
    const RequestHead& head = exchange->head;
    // The query stays out of the log: it may hold the token.
    server.log_.Line(IsoUtc(server.clock_.Now()) + " " +
                     (head.remote.empty() ? "-" : head.remote) + " " +
                     head.method + " " + head.path + " " +
                     (exchange->status ? std::to_string(exchange->status)
                                       : std::string("-")));
    delete exchange;
    *state = nullptr;
  }

  // A connection starts (before any byte of it is read, its TLS handshake
  // included) or ends (after its TLS session is gone, before its socket
  // is closed).
  static void Notify(void* self, MHD_Connection* connection, void** context,
                     MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<HttpServer*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* fd = MHD_get_connection_info(
          connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      Connections::Connection* tracked =
          fd ? server.connections_->Start(fd->connect_fd) : nullptr;
      *context = tracked;
      if (tracked && server.tls_) Credit(*server.tls_, connection, *tracked);
      return;
    }
    if (auto* tracked = static_cast<Connections::Connection*>(*context)) {
      server.listener_->Ended(tracked);
      *context = nullptr;
    }
  }

  // Gives the connection's TLS session the credentials current now, which
  // it keeps until it ends, however often they are reloaded meanwhile.
  static void Credit(const TlsCertificate& tls, MHD_Connection* connection,
                     Connections::Connection& tracked) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (!info || !info->tls_session) return;
    std::shared_ptr<const TlsCredentials> credentials = tls.Current();
    // On failure the session keeps those the library started with.
    if (gnutls_credentials_set(static_cast<gnutls_session_t>(info->tls_session),
                               GNUTLS_CRD_CERTIFICATE,
                               credentials->get()) == GNUTLS_E_SUCCESS) {
      tracked.keep = std::move(credentials);
    }
  }
};

HttpServer::HttpServer(const ListenAddress& address, const ServerLimits& limits,
                       const TlsCertificate* tls,
                       const std::vector<std::string>& trusted_proxies,
                       const Collector& collector, CommitQueue& queue,
                       LogSink& log, Clock& clock)
    : collector_(collector),
      queue_(queue),
      log_(log),
      clock_(clock),
      tls_(tls),
      trusted_(Canonical(trusted_proxies)) {
  rlimit open{};
  getrlimit(RLIMIT_NOFILE, &open);
  const AdmissionLimits sized = SizeAdmission(limits, open.rlim_cur);
  admission_ = std::make_unique<Admission>(sized);
  DeadlineLimits deadlines;
  deadlines.head = std::chrono::seconds(limits.head_seconds);
  deadlines.body_grace = std::chrono::seconds(limits.body_grace_seconds);
  deadlines.body_bytes_per_second = limits.body_bytes_per_second;
  connections_ = std::make_unique<Connections>(
      deadlines, [admission = admission_.get()](const std::string& key) {
        return admission->HasWaiters(key);
      });
  listener_ = std::make_unique<Listener>(address, trusted_, *admission_,
                                         *connections_, log_);

  // Each thread of the pool takes its share of the library's limit; it is
  // set so high that admission alone decides.
  const unsigned library_limit = (sized.active + 16) * limits.threads;
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_THREAD_POOL_SIZE, limits.threads, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_timeout_seconds, nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, library_limit, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT,
       static_cast<intptr_t>(limits.connection_memory), nullptr},
      {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&KeepEscapes),
       nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED,
       reinterpret_cast<intptr_t>(&ServerCallbacks::Completed), this},
      {MHD_OPTION_NOTIFY_CONNECTION,
       reinterpret_cast<intptr_t>(&ServerCallbacks::Notify), this},
  };
  std::shared_ptr<const TlsCredentials> first;
  if (tls_) {
    first = tls_->Current();
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0,
                       const_cast<char*>(first->cert_pem().c_str())});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0,
                       const_cast<char*>(first->key_pem().c_str())});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  daemon_ =
      MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL |
                           MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC |
                           MHD_USE_NO_LISTEN_SOCKET | (tls_ ? MHD_USE_TLS : 0),
                       0, nullptr, nullptr, &ServerCallbacks::Handle, this,
                       MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
  if (!daemon_) throw std::runtime_error("cannot start the HTTP server");
  listener_->Start([this](int fd, const sockaddr* peer, socklen_t length) {
    return MHD_add_connection(daemon_, fd, peer, length) == MHD_YES;
  });
}

HttpServer::~HttpServer() { Stop(); }

ForwardedClient HttpServer::Client(MHD_Connection* connection,
                                   const Exchange& exchange) const {
  std::string peer;
  if (exchange.tracked) {
    peer = exchange.tracked->address;
  } else if (const MHD_ConnectionInfo* info = MHD_get_connection_info(
                 connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
    peer = NumericAddress(info->client_addr);
  }
  if (!trusted_.count(peer)) return {peer, false};
  return ClientBehindProxies(peer, HeaderValues(connection, "X-Forwarded-For"),
                             HeaderValues(connection, "X-Forwarded-Proto"),
                             trusted_);
}

bool HttpServer::BeginWaiting() {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  ++waiting_;
  return true;
}

void HttpServer::EndWaiting() {
  std::lock_guard lock(mutex_);
  --waiting_;
  idle_.notify_all();
}

bool HttpServer::Stop() {
  if (!daemon_) return true;
  listener_->Stop();
  bool idle;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
  }
  // Builds give up, and their requests get their replies.
  builds_.StopAll();
  {
    std::unique_lock lock(mutex_);
    idle = idle_.wait_for(lock, kStopGrace, [&] { return waiting_ == 0; });
    if (!idle) {
      log_.Line("pollwick: stopping with " + std::to_string(waiting_) +
                " answer(s) still waiting for the database");
      return false;
    }
  }
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  return true;
}

}  // namespace pollwick
