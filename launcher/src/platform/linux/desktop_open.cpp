/*
 * Hands a URI, or a local folder turned into a file URI, to the desktop's default application
 * through GIO; a failure comes back as text built by error_text from the GError, with a fallback
 * message.
 */
#include "platform/desktop_open.h"

#include "platform/linux/glib.h"

namespace velmora::platform {

Result<void, std::string> open_uri(const std::string& uri) {
  glib::GErrorPtr error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, glib::error_out(error))) {
    return fail(glib::error_text(error, "aucune application pour ouvrir " + uri));
  }
  return {};
}

Result<void, std::string> open_folder(const std::filesystem::path& folder) {
  glib::GErrorPtr error;
  // g_filename_to_uri fails for a relative path, so `folder` must be absolute to get this far.
  const glib::GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, glib::error_out(error)));
  if (!uri) {
    return fail(glib::error_text(error, "dossier invalide"));
  }
  return open_uri(uri.get());
}

}  // namespace velmora::platform
