// A small HTTP/1.1 client over a plain socket, for talking to the real
// `serve` as browsers and attackers do, byte for byte.
#ifndef POLLWICK_TESTS_COLLECTOR_HTTP_CLIENT_H_
#define POLLWICK_TESTS_COLLECTOR_HTTP_CLIENT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pollwick::testing {

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::string headers;
  std::string body;
};

// One connection plus a buffer of bytes received beyond the last reply, so replies on a kept-alive
// connection are read in order.
class HttpClient {
 public:
  // Connects to 127.0.0.1:`port` from the loopback address `from`.
  explicit HttpClient(std::uint16_t port, const char* from = "127.0.0.1",
                      int timeout_ms = 10000)
      : timeout_ms_(timeout_ms) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    // The source address is bound before connecting, so the server sees the chosen loopback
    // address, such as 127.0.0.2.
    inet_pton(AF_INET, from, &source.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    // If the connection fails, fd_ is set to -1, so every Send and Fill fails and Ask returns a
    // reply with status 0.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) !=
        0) {
      close(fd_);
      fd_ = -1;
    }
  }
  // The destructor is virtual because a TLS subclass is destroyed through this type.
  virtual ~HttpClient() {
    if (fd_ >= 0) close(fd_);
  }
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool Send(std::string_view bytes) {
    // A socket may accept only part of the bytes at once, so this loops; a return of 0 or less
    // counts as failure.
    while (!bytes.empty()) {
      const ssize_t sent = fd_ < 0 ? -1 : Write(bytes.data(), bytes.size());
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // One request on this connection, kept alive.
  HttpAnswer Ask(const std::string& method, const std::string& target,
                 const std::string& headers = "",
                 const std::string& body = "") {
    // Each line in `headers` must end in CRLF, since they are pasted between Host and the blank
    // line.
    std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: test\r\n" + headers;
    // A POST always gets a Content-Length, even "Content-Length: 0" for an empty body.
    if (!body.empty() || method == "POST") {
      request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    if (!Send(request)) return {};
    // A reply to HEAD has no body even when it carries a Content-Length.
    return Read(method == "HEAD");
  }

  // Reads one reply: by Content-Length, chunked, or to the end.
  HttpAnswer Read(bool head = false) {
    HttpAnswer answer;
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return {};
    }
    // The headers keep the CRLF that ends the last header line; the bytes after the blank line
    // stay in buffer_.
    answer.headers = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 4);
    if (answer.headers.size() > 12) {
      // The status starts at offset 9, after "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200.
      answer.status = std::atoi(answer.headers.c_str() + 9);
    }
    const std::string lower = Lower(answer.headers);
    if (head) return answer;
    if (const auto at = lower.find("content-length:");
        at != std::string::npos) {
      // std::stoul skips the spaces after the colon. Any bytes past `length` stay in the buffer
      // for the next reply.
      const std::size_t length = std::stoul(lower.substr(at + 15));
      while (buffer_.size() < length) {
        if (!Fill()) return {};
      }
      answer.body = buffer_.substr(0, length);
      buffer_.erase(0, length);
    } else if (lower.find("transfer-encoding: chunked") != std::string::npos) {
      for (;;) {
        std::size_t line;
        while ((line = buffer_.find("\r\n")) == std::string::npos) {
          if (!Fill()) return {};
        }
        // The chunk size is hex and stoul stops at the first character that is not a hex digit, so
        // "1a\r\n" gives 26.
        const std::size_t size =
            std::stoul(buffer_.substr(0, line), nullptr, 16);
        // A chunk is its size line, CRLF, the data, then CRLF. The last chunk has size 0, so only
        // "0\r\n\r\n" is removed.
        while (buffer_.size() < line + 2 + size + 2) {
          if (!Fill()) return {};
        }
        answer.body += buffer_.substr(line + 2, size);
        buffer_.erase(0, line + 2 + size + 2);
        if (size == 0) break;
      }
    } else {
      while (Fill()) {
      }
      // The buffer is cleared after the move because a moved-from string is left unspecified.
      answer.body = std::move(buffer_);
      buffer_.clear();
    }
    return answer;
  }

  // True when the server closed the connection within `ms`.
  bool ClosedWithin(int ms) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, ms) <= 0) return false;
    char byte;
    // MSG_PEEK leaves any byte that arrived for Read. Zero or less means the peer ended the
    // connection, and data arriving counts as not closed.
    return recv(fd_, &byte, 1, MSG_PEEK) <= 0;
  }

 protected:
  // The connection's bytes; a TLS client overrides these three.
  virtual ssize_t Write(const char* bytes, std::size_t size) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE.
    return ::send(fd_, bytes, size, MSG_NOSIGNAL);
  }
  virtual ssize_t Receive(char* bytes, std::size_t size) {
    return recv(fd_, bytes, size, 0);
  }
  // Bytes received but not yet read, which poll(2) cannot see.
  virtual bool Buffered() { return false; }

  int fd_ = -1;

 private:
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(c));
    return text;
  }

  bool Fill() {
    if (fd_ < 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    // A TLS layer may already hold decrypted bytes that poll cannot see, so poll is skipped when
    // Buffered says so.
    if (!Buffered() && poll(&ready, 1, timeout_ms_) <= 0) return false;
    char block[16384];
    const ssize_t got = Receive(block, sizeof block);
    if (got <= 0) return false;
    buffer_.append(block, static_cast<std::size_t>(got));
    return true;
  }

  // The timeout applies to each wait for bytes, not to a whole reply.
  int timeout_ms_;
  std::string buffer_;
};

// One request on a connection of its own.
inline HttpAnswer Fetch(std::uint16_t port, const std::string& method,
                        const std::string& target,
                        const std::string& headers = "",
                        const std::string& body = "") {
  HttpClient client(port);
  // Connection: close asks the server to end the connection after replying, and the client closes
  // its socket when it goes out of scope.
  return client.Ask(method, target, headers + "Connection: close\r\n", body);
}

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_COLLECTOR_HTTP_CLIENT_H_
