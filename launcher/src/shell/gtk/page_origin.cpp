/*
 * Builds asset addresses under kPageOrigin and checks, by plain string comparison, that a calling
 * page is the application's own before its operation is checked against the window's permitted
 * list.
 */
#include "shell/gtk/page_origin.h"

#include <fmt/format.h>

namespace velmora::shell::gtk {

std::string page_address(std::string_view page) {
  return fmt::format("{}/{}", kPageOrigin, page);
}

bool is_own_page(std::string_view uri) {
  // The origin followed by the path's first "/": a port, user name or longer host never matches.
  return uri.size() > kPageOrigin.size() && uri.starts_with(kPageOrigin) && uri[kPageOrigin.size()] == '/';
}

bool is_the_page(std::string_view uri, std::string_view page) {
  return uri.substr(0, uri.find('#')) == page_address(page);
}

std::string not_permitted(std::string_view operation) {
  return fmt::format("opération non permise : {}", operation);
}

Result<void, std::string> check_call(const core::AppContext& context, std::string_view window,
                                     std::string_view page_uri, std::string_view operation) {
  // The origin is checked before the permission, so a foreign page gets the same refusal whatever
  // operation it names.
  if (!is_own_page(page_uri)) {
    return fail(std::string("appel refusé : cette page n'est pas celle du lanceur"));
  }
  if (!context.permits(window, operation)) {
    return fail(not_permitted(operation));
  }
  return {};
}

}  // namespace velmora::shell::gtk
