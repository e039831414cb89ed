// Folders the system names for us.
#pragma once

#include <string>

namespace velkin::platform::win {

// The folder of the running executable.
std::wstring executable_folder();
// The user's local application-data folder (%LOCALAPPDATA%), empty when the system names none.
std::wstring local_app_data_folder();
// The user's roaming application-data folder (%APPDATA%), empty when the system names none.
std::wstring roaming_app_data_folder();
// The user's Downloads folder, else the profile folder.
std::wstring downloads_folder();

}  // namespace velkin::platform::win
