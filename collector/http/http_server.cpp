#include "collector/http/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <variant>

namespace pollwick {
namespace {

// A body may run past max_body only this far before the connection is
// simply closed; up to there it is read and dropped, so the client can
// still be told 413.
constexpr std::size_t kDropFactor = 16;

// How long Stop() waits for posts in flight.
constexpr auto kStopGrace = std::chrono::seconds(30);

std::string Header(MHD_Connection* connection, const char* name) {
  const char* value =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value ? value : "";
}

std::string RemoteAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "";
  char host[NI_MAXHOST];
  const socklen_t length = info->client_addr->sa_family == AF_INET6
                               ? sizeof(sockaddr_in6)
                               : sizeof(sockaddr_in);
  if (getnameinfo(info->client_addr, length, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return "";
  }
  return host;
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

int OpenListener(const ListenAddress& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  const int looked =
      getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  if (looked != 0) {
    throw std::runtime_error("cannot listen on " + address.host + ": " +
                             gai_strerror(looked));
  }
  std::string failure = "no address";
  int listener = -1;
  for (addrinfo* each = found; each && listener < 0; each = each->ai_next) {
    const int fd = socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC,
                          each->ai_protocol);
    if (fd < 0) {
      failure = std::strerror(errno);
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, each->ai_addr, each->ai_addrlen) != 0 ||
        listen(fd, 128) != 0) {
      failure = std::strerror(errno);
      close(fd);
      continue;
    }
    listener = fd;
  }
  freeaddrinfo(found);
  if (listener < 0) {
    throw std::runtime_error("cannot listen on " + address.host + ":" + port +
                             ": " + failure);
  }
  return listener;
}

std::uint16_t BoundPort(int listener) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
  return ntohs(bound.ss_family == AF_INET6
                   ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace

// One request, from its headers to its reply.
struct HttpServer::Exchange {
  RequestHead head;
  std::string body;
  std::size_t received = 0;
  bool answered = false;        // a reply is queued
  bool waiting = false;         // suspended until its commit is done
  std::atomic<int> stored{-1};  // the commit's outcome: 1, 0, or -1 unknown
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
      RequestHead& head = exchange->head;
      head.method = method;
      head.path = url;
      head.query = Query(connection);
      head.content_type = Header(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
      const std::string length =
          Header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
      if (!length.empty()) {
        try {
          head.content_length = std::stoull(length);
        } catch (const std::exception&) {
          head.content_length = std::numeric_limits<std::uint64_t>::max();
        }
      }
      head.authorization = Header(connection, MHD_HTTP_HEADER_AUTHORIZATION);
      head.cookie = Header(connection, MHD_HTTP_HEADER_COOKIE);
      head.user_agent = Header(connection, MHD_HTTP_HEADER_USER_AGENT);
      head.remote = RemoteAddress(connection);
      // Anything but a refused POST is answered on the next call, once the
      // request is whole: a reply queued now would close the connection.
      if (head.method != "POST") return MHD_YES;
      if (auto refusal =
              Guarded(server, [&] { return server.collector_.Screen(head); })) {
        return Send(server, connection, *exchange, std::move(*refusal));
      }
      return MHD_YES;
    }
    auto& exchange = *static_cast<HttpServer::Exchange*>(*state);
    if (*upload_data_size > 0) {
      exchange.received += *upload_data_size;
      if (!exchange.answered &&
          exchange.received <= server.collector_.max_body()) {
        exchange.body.append(upload_data, *upload_data_size);
      } else {
        exchange.body.clear();
      }
      *upload_data_size = 0;
      return exchange.received >
                     server.collector_.max_body() * kDropFactor + 4096
                 ? MHD_NO
                 : MHD_YES;
    }
    if (exchange.answered) return MHD_YES;
    if (exchange.head.method != "POST") {
      return Send(server, connection, exchange, Guarded(server, [&] {
                    return server.collector_.Answer(exchange.head);
                  }));
    }
    if (exchange.waiting) {
      // Resumed: the commit is done.
      const MHD_Result sent =
          Send(server, connection, exchange,
               Collector::Stored(exchange.stored.load() == 1));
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
    if (!server.BeginWaiting()) {
      HttpReply reply = TextReply(503,
                                  "The server is stopping; please send "
                                  "the answers again in a moment.");
      reply.headers.emplace_back("Connection", "close");
      return Send(server, connection, exchange, std::move(reply));
    }
    exchange.waiting = true;
    MHD_suspend_connection(connection);
    const bool queued =
        server.queue_.Submit(std::get<NewResponse>(std::move(received)),
                             [&exchange, connection](bool stored) {
                               exchange.stored = stored ? 1 : 0;
                               MHD_resume_connection(connection);
                             });
    if (!queued) {
      exchange.stored = 0;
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
};

HttpServer::HttpServer(const ListenAddress& address, const ServerLimits& limits,
                       const Collector& collector, CommitQueue& queue,
                       LogSink& log, Clock& clock)
    : collector_(collector), queue_(queue), log_(log), clock_(clock) {
  const int listener = OpenListener(address);
  port_ = BoundPort(listener);
  daemon_ = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL |
          MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC,
      0, nullptr, nullptr, &ServerCallbacks::Handle, this,
      MHD_OPTION_LISTEN_SOCKET, listener, MHD_OPTION_THREAD_POOL_SIZE,
      limits.threads, MHD_OPTION_CONNECTION_TIMEOUT,
      limits.idle_timeout_seconds, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      limits.connections_per_address, MHD_OPTION_CONNECTION_LIMIT,
      limits.connections, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      limits.connection_memory, MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes,
      nullptr, MHD_OPTION_NOTIFY_COMPLETED, &ServerCallbacks::Completed, this,
      MHD_OPTION_END);
  if (!daemon_) {
    close(listener);
    throw std::runtime_error("cannot start the HTTP server");
  }
}

HttpServer::~HttpServer() { Stop(); }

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

void HttpServer::Stop() {
  if (!daemon_) return;
  const MHD_socket listener = MHD_quiesce_daemon(daemon_);
  if (listener != MHD_INVALID_SOCKET) close(listener);
  bool idle;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    idle = idle_.wait_for(lock, kStopGrace, [&] { return waiting_ == 0; });
    if (!idle) {
      log_.Line("pollwick: stopping with " + std::to_string(waiting_) +
                " answer(s) still waiting for the database");
    }
  }
  // Connections still waiting would be resumed after the library is gone;
  // the process is ending, so they are left as they are.
  if (idle) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

}  // namespace pollwick
