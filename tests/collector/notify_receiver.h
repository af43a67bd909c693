// A receiver of notifications, as a survey owner would run one: a small
// HTTP/1.1 server on loopback that keeps every post it gets and answers
// with the status the test sets, as slowly as the test asks. It can go
// down (connections refused) and come back on the same port.
#ifndef POLLWICK_TESTS_COLLECTOR_NOTIFY_RECEIVER_H_
#define POLLWICK_TESTS_COLLECTOR_NOTIFY_RECEIVER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pollwick::testing {

class NotifyReceiver {
 public:
  struct Post {
    std::string signature;  // the X-Pollwick-Signature header
    std::string content_type;
    std::string body;
    int answered = 0;  // the status it was answered
  };

  NotifyReceiver() { Up(); }
  ~NotifyReceiver() { Down(); }
  NotifyReceiver(const NotifyReceiver&) = delete;
  NotifyReceiver& operator=(const NotifyReceiver&) = delete;

  // Listens again, on the port it had.
  void Up() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address),
             sizeof address) != 0 ||
        listen(listener_, 64) != 0) {
      throw std::runtime_error("the receiver cannot listen");
    }
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    running_ = true;
    acceptor_ = std::thread([this] { Accept(); });
  }

  // Refuses connections and ends those open.
  void Down() {
    if (!running_) return;
    running_ = false;
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    connections_.clear();
    close(listener_);
  }

  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/hook";
  }
  void Answer(int status) { status_ = status; }
  void Delay(std::chrono::milliseconds delay) { delay_ = delay.count(); }

  std::vector<Post> posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  // Waits up to `ms` for `done` to hold of the posts so far.
  bool WaitFor(const std::function<bool(const std::vector<Post>&)>& done,
               int ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return done(posts_); });
  }

 private:
  void Accept() {
    while (running_) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Requests on one connection until it closes or the receiver goes down.
  void Serve(int fd) {
    std::string buffer;
    while (running_) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!Fill(fd, buffer)) return Close(fd);
      }
      Post post;
      const std::string head = Lower(buffer.substr(0, end + 2));
      const std::string raw = buffer.substr(0, end + 2);
      buffer.erase(0, end + 4);
      post.signature = Header(head, raw, "x-pollwick-signature");
      post.content_type = Header(head, raw, "content-type");
      const std::size_t length =
          std::stoul("0" + Header(head, raw, "content-length"));
      while (buffer.size() < length) {
        if (!Fill(fd, buffer)) return Close(fd);
      }
      post.body = buffer.substr(0, length);
      buffer.erase(0, length);
      const auto answer_at = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(delay_.load());
      while (running_ && std::chrono::steady_clock::now() < answer_at) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!running_) return Close(fd);
      post.answered = status_;
      const std::string reply = "HTTP/1.1 " + std::to_string(post.answered) +
                                " X\r\nContent-Length: 0\r\n\r\n";
      if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(reply.size())) {
        return Close(fd);
      }
      std::lock_guard lock(mutex_);
      posts_.push_back(std::move(post));
      changed_.notify_all();
    }
    Close(fd);
  }

  bool Fill(int fd, std::string& buffer) {
    while (running_) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 50) == 0) continue;
      char block[8192];
      const ssize_t got = recv(fd, block, sizeof block, 0);
      if (got <= 0) return false;
      buffer.append(block, static_cast<std::size_t>(got));
      return true;
    }
    return false;
  }
  static void Close(int fd) { close(fd); }

  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(c));
    return text;
  }
  // The value of header `name` (lower case), as sent.
  static std::string Header(const std::string& head, const std::string& raw,
                            const std::string& name) {
    const std::size_t at = head.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    std::size_t begin = at + 3 + name.size();
    while (raw[begin] == ' ') ++begin;
    return raw.substr(begin, raw.find("\r\n", begin) - begin);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> running_ = false;
  std::atomic<int> status_ = 200;
  std::atomic<long> delay_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // by the acceptor, then Down
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Post> posts_;
};

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_COLLECTOR_NOTIFY_RECEIVER_H_
