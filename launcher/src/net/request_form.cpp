/*
 * Checks a Request and turns it into a Transfer for the reactor: curl parses the URL, each header
 * name is checked against the HTTP token characters and each value against control bytes, then the
 * header lines are built. The caller's User-Agent is replaced by the launcher's own, and a request
 * with a body has curl's Expect header removed and, unless the caller gave one, an empty
 * Content-Type. Any fault returns a FormFault and no transfer.
 */
#include "net/request_form.h"

#include <algorithm>
#include <string_view>

#include "velmora/base/text.h"

namespace velmora::net::detail {
namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_valid_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, is_token_char);
}

// No control character but tab, and no DEL: either would break or bend the header line.
bool is_valid_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool has_header(const Request& request, std::string_view name) {
  return std::ranges::any_of(request.headers,
                             [&](const Header& h) { return text::equals_ignoring_ascii_case(h.name, name); });
}

// "Name: value", or "Name;" which is curl's way of sending a header with an empty value.
bool append_header(CurlSlist& list, std::string_view name, std::string_view value) {
  SecretText line;
  // Three extra bytes: the ": " separator and the terminating NUL (";" needs fewer).
  line.reserve(name.size() + value.size() + 3);
  line.append(name);
  if (value.empty()) {
    line.push_back(';');
  } else {
    line.append(": ");
    line.append(value);
  }
  // The NUL makes data() a C string for curl, which copies it; this SecretText is wiped when
  // freed.
  line.push_back('\0');
  return slist_append(list, line.data());
}

}  // namespace

Result<std::shared_ptr<Transfer>, FormFault> form_transfer(Request request) {
  // A NUL would cut the string curl reads through c_str(), so the URL checked would not be the one
  // given.
  if (request.url.find('\0') != std::string::npos) {
    return fail(FormFault::BadAddress);
  }
  CurlUrl url(curl_url());
  if (url == nullptr) {
    return fail(FormFault::OutOfMemory);
  }
  if (curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
    return fail(FormFault::BadAddress);
  }

  CurlSlist headers;
  for (const Header& header : request.headers) {
    if (!is_valid_name(header.name) || !is_valid_value(header.value.view())) {
      return fail(FormFault::BadHeader);
    }
    if (text::equals_ignoring_ascii_case(header.name, "User-Agent")) {
      continue;
    }
    if (!append_header(headers, header.name, header.value.view())) {
      return fail(FormFault::OutOfMemory);
    }
  }
  bool ok = append_header(headers, "User-Agent", common::kUserAgent);
  // A GET with a body counts too, matching the reactor's choice to set POSTFIELDS for it.
  const bool sends_body = request.method == Method::Post || request.body.has_value();
  if (sends_body) {
    // A bare "Name:" line removes a header curl would add on its own.
    ok = ok && slist_append(headers, "Expect:");
    if (!has_header(request, "Content-Type")) {
      ok = ok && slist_append(headers, "Content-Type:");
    }
  }
  if (!ok) {
    return fail(FormFault::OutOfMemory);
  }
  return std::make_shared<Transfer>(request.method, std::move(url), std::move(headers),
                                    std::move(request.body));
}

}  // namespace velmora::net::detail
