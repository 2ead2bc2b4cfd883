// WebKitGTK's boxed handles, each declared once; its objects are GObjects, held in a GRef.
#pragma once

#include <webkit2/webkit2.h>

#include "velmora/base/c_handle.h"

namespace velmora::shell::gtk {

using ApplicationInfoPtr = Owned<WebKitApplicationInfo, webkit_application_info_unref>;
using ScriptReplyPtr = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;

}  // namespace velmora::shell::gtk
