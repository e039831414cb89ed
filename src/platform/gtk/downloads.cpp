/*
 * Each download of a session gets a path chosen here rather than by the library: the session's
 * download-started handler connects decide-destination on the new download, which builds the path
 * in the download folder and fixes it before the library picks one.
 */
#include "platform/gtk/downloads.h"

#include <string>

#include "shell/download_path.h"

namespace velkin::platform::gtk {
namespace {

std::string download_directory() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir != nullptr ? dir : g_get_home_dir();
}

// Returning TRUE tells WebKit the destination is decided, so its own handler chooses nothing. A
// null suggested name goes on as an empty string.
gboolean decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  const std::string path = shell::unused_download_path(
      download_directory(), suggested ? suggested : "", shell::kPosixPaths,
      [](const auto& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS) != FALSE; });
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

}  // namespace

void save_downloads_without_overwriting(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace velkin::platform::gtk
