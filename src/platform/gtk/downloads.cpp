#include "platform/gtk/downloads.h"

#include <string_view>

namespace velkin::platform::gtk {
namespace {

std::string last_element(const std::string& name) {
  const auto slash = name.find_last_of('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return "download";
  return base;
}

std::string download_directory() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir != nullptr ? dir : g_get_home_dir();
}

gboolean decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  const std::string path = unused_download_path(
      download_directory(), suggested ? suggested : "",
      [](const auto& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS) != FALSE; });
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

}  // namespace

std::string unused_download_path(const std::string& directory, const std::string& suggested,
                                 const std::function<bool(const std::string&)>& taken) {
  const std::string name = last_element(suggested);
  const std::string prefix =
      directory.empty() || directory.back() == '/' ? directory : directory + "/";
  if (!taken(prefix + name)) return prefix + name;
  // "Family – Velkin Fonts.zip" -> "Family – Velkin Fonts (1).zip"; a leading dot is no
  // extension.
  const auto dot = name.find_last_of('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  for (unsigned n = 1;; ++n) {
    std::string candidate = prefix + stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
}

void save_downloads_without_overwriting(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace velkin::platform::gtk
