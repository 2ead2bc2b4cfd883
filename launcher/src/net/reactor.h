// The client's network thread: one curl multi handle (one connection pool, DNS and TLS sessions
// and the parsed roots shared) driving every transfer of every copy of an HttpClient.
//
// Each transfer has a connection to itself (HTTP/2 included; a connection serves one transfer after
// another). On a shared HTTP/2 connection libcurl 7.88 stops decoding for every stream while one
// stream's receive buffer is full, and when that stream then ends, the frames queued behind it
// stay unread until the socket is readable again, which may be never: the other streams stall.
//
// Owned through shared_ptr by the HttpClient copies and by every live Response; the destructor
// stops and joins the thread, so the last owner must not be the network thread itself (it never
// holds one). submit(), resume() and abandon() may be called from any thread: they queue a command
// and wake the thread; every curl call happens on the network thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/curl_handles.h"
#include "net/root_store.h"
#include "net/transfer.h"
#include "velmora/base/result.h"

namespace velmora::net::detail {

class Reactor {
  struct Key {};

 public:
  // Fails with curl's or the TLS layer's description of what it refused.
  [[nodiscard]] static Result<std::shared_ptr<Reactor>, std::string> start(std::string_view roots_pem);

  Reactor(Key, RootStore roots, CurlShare share, CurlMulti multi);
  Reactor(const Reactor&) = delete;
  Reactor& operator=(const Reactor&) = delete;
  ~Reactor();

  // Hands a formed request to curl. The transfer fails (finish(false)) if curl refuses it.
  void submit(std::shared_ptr<Transfer> transfer);
  // Continues a transfer paused for lack of room.
  void resume(std::shared_ptr<Transfer> transfer);
  // Takes the transfer away from curl: an unread body is dropped, its connection closed or reused
  // as curl sees fit.
  void abandon(std::shared_ptr<Transfer> transfer);

 private:
  enum class Op { Start, Resume, Abandon };
  struct Command {
    Op op;
    std::shared_ptr<Transfer> transfer;
  };
  struct Active {
    CurlEasy easy;
    std::shared_ptr<Transfer> transfer;
  };

  void post(Op op, std::shared_ptr<Transfer> transfer);
  void run();
  void start_transfer(std::shared_ptr<Transfer> transfer);
  void resume_transfer(const Transfer* transfer);
  void retire(const Transfer* transfer, bool ok);
  // Fails every transfer curl holds (they see a network error).
  void retire_all();
  void collect_finished();
  // Until a command arrives or the poll's time has passed, without curl.
  void wait_for_commands();

  const RootStore roots_;  // every TLS connection's context points here
  CurlShare share_;
  CurlMulti multi_;

  std::mutex mutex_;
  std::condition_variable commands_ready_;
  std::vector<Command> commands_;
  bool stopping_ = false;

  // Network thread only.
  std::unordered_map<const Transfer*, Active> active_;

  std::jthread thread_;
};

}  // namespace velmora::net::detail
