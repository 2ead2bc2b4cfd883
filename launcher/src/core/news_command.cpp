/*
 * Fetches the site's news file, parses it and writes each item back out as a JSON object.
 */
#include "core/news_command.h"

#include "site/news.h"

namespace velmora::core {

common::CommandResult<std::string> news(const LauncherState& state) {
  if (!state.client) {
    return fail(state.client.error());
  }
  auto body = net::http_get(*state.client, state.site + "/nouvelles.json", kNewsLimit);
  if (!body) {
    return fail(std::move(body.error()));
  }
  auto items = site::parse_news(body->view());
  // The fetched body is wiped as soon as it is parsed, before any error return. Only the items
  // parse_news returns reach the reply.
  body->wipe();
  if (!items) {
    return fail(std::move(items.error()));
  }
  json::Writer writer;
  writer.begin_array();
  for (const auto& item : *items) {
    writer.begin_object()
        .key("date")
        .string(item.date)
        .key("titre")
        .string(item.titre)
        .key("texte")
        .string(item.texte);
    // An empty label is left out of the item rather than sent as an empty string.
    if (!item.etiquette.empty()) {
      writer.key("etiquette").string(item.etiquette);
    }
    writer.end_object();
  }
  writer.end_array();
  return writer.take();
}

}  // namespace velmora::core
