// HttpClient and Response: the caller's side of the network thread.
#include <curl/curl.h>

#include <utility>

#include "net/client_options.h"
#include "net/http.h"
#include "net/reactor.h"
#include "net/request_form.h"
#include "net/roots.h"

namespace velmora::net {
namespace {

// Releases one response's hold on its transfer. The reactor is asked to take the transfer from
// curl only when abandon() reports true. The transfer is reset before the reactor, so if this was
// the last owner, the network thread stops after the command is queued.
void drop(std::shared_ptr<detail::Reactor>& reactor, std::shared_ptr<detail::Transfer>& transfer) {
  if (transfer != nullptr && transfer->abandon()) {
    reactor->abandon(std::move(transfer));
  }
  transfer.reset();
  reactor.reset();  // may be the last owner: the network thread then stops here
}

}  // namespace

Response::Response(std::shared_ptr<detail::Reactor> reactor, std::shared_ptr<detail::Transfer> transfer)
    : reactor_(std::move(reactor)), transfer_(std::move(transfer)) {}

Response::Response(Response&& other) noexcept
    : reactor_(std::move(other.reactor_)), transfer_(std::move(other.transfer_)) {}

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    // The old transfer is dropped first, so a reassigned response never leaves its previous
    // transfer running unread.
    drop(reactor_, transfer_);
    reactor_ = std::move(other.reactor_);
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

Response::~Response() {
  drop(reactor_, transfer_);
}

int Response::status() const {
  return transfer_->status();
}

std::optional<std::string> Response::header(std::string_view name) const {
  return transfer_->header(name);
}

Result<std::span<const char>, BodyFault> Response::next_piece(runtime::Deadline deadline) {
  bool resume = false;
  auto piece = transfer_->next_piece(deadline, resume);
  // next_piece sets resume when reading freed room in a paused transfer; only then is the network
  // thread told to unpause it.
  if (resume) {
    reactor_->resume(transfer_);
  }
  return piece;
}

common::CommandResult<Response> HttpClient::send(Request request, runtime::Deadline head_deadline) const {
  auto formed = detail::form_transfer(std::move(request));
  // Every form fault (bad address, bad header, out of memory) reaches the caller as an unreadable
  // reply.
  if (!formed) {
    return fail(common::CommandError::unreadable_reply());
  }
  std::shared_ptr<detail::Transfer> transfer = std::move(*formed);
  reactor_->submit(transfer);
  // Only a ready head yields a Response. A timeout withdraws the transfer from curl, and both
  // other outcomes are reported as unreachable.
  switch (transfer->wait_head(head_deadline)) {
    case detail::Transfer::HeadWait::Ready:
      return Response(reactor_, std::move(transfer));
    case detail::Transfer::HeadWait::TimedOut:
      if (transfer->abandon()) {
        reactor_->abandon(std::move(transfer));
      }
      break;
    case detail::Transfer::HeadWait::Failed:
      break;
  }
  return fail(common::CommandError::unreachable());
}

common::CommandResult<HttpClient> build_http_client(const ClientOptions& options) {
  // Thread-safe in this libcurl; done once for the process and never undone.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) {
    return fail(common::CommandError::invalid_settings(curl_easy_strerror(global)));
  }
  if (auto tls = detail::check_tls_configuration(); !tls) {
    return fail(common::CommandError::invalid_settings(std::move(tls.error())));
  }
  // Extra roots go after the embedded ones, with a newline so the last embedded PEM block and the
  // first extra one stay apart.
  std::string roots(detail::embedded_roots_pem());
  if (!options.extra_roots_pem.empty()) {
    roots += '\n';
    roots += options.extra_roots_pem;
  }
  // Starting the reactor parses the roots and launches the network thread; its failure text
  // becomes an invalid-settings error.
  auto reactor = detail::Reactor::start(roots);
  if (!reactor) {
    return fail(common::CommandError::invalid_settings(std::move(reactor.error())));
  }
  return HttpClient(std::move(*reactor));
}

}  // namespace velmora::net
