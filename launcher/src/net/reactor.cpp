#include "net/reactor.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "net/client_options.h"
#include "platform/sockets.h"

namespace velmora::net::detail {
namespace {

// The poll wakes for socket activity, curl's own timers and curl_multi_wakeup; this only bounds a
// wait when nothing at all happens.
constexpr int kPollMillis = 1000;

}  // namespace

Result<std::shared_ptr<Reactor>, std::string> Reactor::start(std::string_view roots_pem) {
  auto roots = RootStore::parse(roots_pem);
  if (!roots) {
    return fail(std::move(roots.error()));
  }
  CurlShare share(curl_share_init());
  if (share == nullptr) {
    return fail(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
  }
  // Without lock callbacks: the share is only ever used from the network thread.
  for (const curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (const CURLSHcode code = curl_share_setopt(share.get(), CURLSHOPT_SHARE, data); code != CURLSHE_OK) {
      return fail(std::string(curl_share_strerror(code)));
    }
  }

  const auto before = platform::open_sockets();
  CurlMulti multi(curl_multi_init());
  platform::mark_new_sockets_cloexec(before);
  if (multi == nullptr) {
    return fail(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
  }
  if (const CURLMcode code = curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
      code != CURLM_OK) {
    return fail(std::string(curl_multi_strerror(code)));
  }

  // Every option once on a probe handle, so that a refusal shows now rather than on each request.
  const CurlEasy probe(curl_easy_init());
  if (probe == nullptr) {
    return fail(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
  }
  if (auto applied = apply_client_options(probe.get(), *roots, share.get()); !applied) {
    return fail(std::move(applied.error()));
  }

  try {
    return std::make_shared<Reactor>(Key{}, std::move(*roots), std::move(share), std::move(multi));
  } catch (const std::system_error& error) {  // the thread could not be started
    return fail(std::string(error.what()));
  }
}

Reactor::Reactor(Key /*unused*/, RootStore roots, CurlShare share, CurlMulti multi)
    : roots_(std::move(roots)), share_(std::move(share)), multi_(std::move(multi)) {
  thread_ = std::jthread([this] { run(); });
}

Reactor::~Reactor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  commands_ready_.notify_one();
  curl_multi_wakeup(multi_.get());
  thread_.join();
}

void Reactor::submit(std::shared_ptr<Transfer> transfer) {
  post(Op::Start, std::move(transfer));
}
void Reactor::resume(std::shared_ptr<Transfer> transfer) {
  post(Op::Resume, std::move(transfer));
}
void Reactor::abandon(std::shared_ptr<Transfer> transfer) {
  post(Op::Abandon, std::move(transfer));
}

void Reactor::post(Op op, std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back({op, std::move(transfer)});
  }
  commands_ready_.notify_one();
  curl_multi_wakeup(multi_.get());
}

void Reactor::run() {
  std::vector<Command> batch;
  for (;;) {
    bool stop = false;
    {
      std::lock_guard lock(mutex_);
      batch.swap(commands_);
      stop = stopping_;
    }
    for (Command& command : batch) {
      switch (command.op) {
        case Op::Start:
          start_transfer(std::move(command.transfer));
          break;
        case Op::Resume:
          resume_transfer(command.transfer.get());
          break;
        case Op::Abandon:
          retire(command.transfer.get(), false);
          break;
      }
    }
    batch.clear();
    if (stop) {
      break;
    }
    int running = 0;
    const CURLMcode performed = curl_multi_perform(multi_.get(), &running);
    collect_finished();
    if (performed != CURLM_OK) {
      retire_all();  // curl can no longer drive them
    }
    if (curl_multi_poll(multi_.get(), nullptr, 0, kPollMillis, nullptr) != CURLM_OK) {
      // The transfers fail now rather than at their time limits; the wait keeps a poll that fails
      // every time from spinning this thread.
      retire_all();
      wait_for_commands();
    }
  }
  // Nothing can wait on these any more (every waiter holds the reactor), but end them cleanly.
  retire_all();
}

void Reactor::retire_all() {
  while (!active_.empty()) {
    retire(active_.begin()->first, false);
  }
}

void Reactor::wait_for_commands() {
  std::unique_lock lock(mutex_);
  commands_ready_.wait_for(lock, std::chrono::milliseconds(kPollMillis),
                           [this] { return stopping_ || !commands_.empty(); });
}

void Reactor::start_transfer(std::shared_ptr<Transfer> transfer) {
  // A fresh handle each time: curl refuses some options (the receive buffer size) on a handle that
  // has already run a transfer, even after curl_easy_reset.
  CurlEasy easy(curl_easy_init());
  if (easy == nullptr || !apply_client_options(easy.get(), roots_, share_.get())) {
    transfer->finish(false);
    return;
  }
  CURL* const handle = easy.get();
  Transfer* const t = transfer.get();
  bool ok = curl_easy_setopt(handle, CURLOPT_CURLU, t->url()) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, t->headers()) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(t)) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_HEADERDATA, static_cast<void*>(t)) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_PRIVATE, static_cast<void*>(t)) == CURLE_OK;
  if (t->method() == Method::Post || t->body().has_value()) {
    static constexpr char kEmpty[] = "";
    const char* data = t->body() ? t->body()->data() : kEmpty;
    const auto size = static_cast<curl_off_t>(t->body() ? t->body()->size() : 0);
    ok = ok && curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, size) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_POSTFIELDS, data) == CURLE_OK;
    if (t->method() == Method::Get) {
      ok = ok && curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "GET") == CURLE_OK;
    } else {
      // libcurl silently sends a request again when a reused connection dies before answering;
      // an account call (sign-in, ticket) must reach the site at most once.
      ok = ok && curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK;
    }
  } else {
    ok = ok && curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  }
  if (!ok || curl_multi_add_handle(multi_.get(), handle) != CURLM_OK) {
    transfer->finish(false);
    return;
  }
  active_.emplace(t, Active{std::move(easy), std::move(transfer)});
}

void Reactor::resume_transfer(const Transfer* transfer) {
  const auto found = active_.find(transfer);
  if (found == active_.end()) {
    return;
  }
  if (found->second.transfer->take_resume()) {
    // curl may hand back the bytes it held at once, from inside this call.
    if (curl_easy_pause(found->second.easy.get(), CURLPAUSE_CONT) != CURLE_OK) {
      retire(transfer, false);
    }
  }
}

void Reactor::retire(const Transfer* transfer, bool ok) {
  const auto found = active_.find(transfer);
  if (found == active_.end()) {
    return;  // already finished, or never started
  }
  Active active = std::move(found->second);
  active_.erase(found);
  curl_multi_remove_handle(multi_.get(), active.easy.get());
  active.transfer->finish(ok);
}

void Reactor::collect_finished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) {
      continue;
    }
    // Copy out of the message before the handle is removed: removal invalidates it.
    CURL* const easy = message->easy_handle;
    const CURLcode result = message->data.result;
    char* owner = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner) == CURLE_OK && owner != nullptr) {
      retire(reinterpret_cast<const Transfer*>(owner), result == CURLE_OK);
    }
  }
}

}  // namespace velmora::net::detail
