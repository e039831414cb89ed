// What every platform backend (src/platform/<name>/) provides besides shell::run(): the
// services main() wires into the shell. Each backend implements these in files of its own
// names (main_thread_poster.cpp, open_url_launcher.cpp, process_setup.cpp,
// thread_with_stack.cpp); the build
// compiles exactly one backend.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

#include "collections/collections_store.h"
#include "fonts/font_installer.h"
#include "shell/open_url_service.h"
#include "shell/runtime.h"

namespace velkin::platform {

// Settings of the process itself (where libraries are loaded from); the first call of main().
void prepare_process();

// Runs functions on the thread of the backend's event loop. Safe to call from any thread; a
// function posted from the main thread still runs later, never inside the call.
shell::MainPoster main_thread_poster();

// Opens addresses with the desktop's default program for their scheme.
std::shared_ptr<shell::Launcher> make_desktop_launcher();

// Runs `work` on a new thread with a stack of `stack_bytes` and joins it. Returns false, without
// running `work`, when no such thread can be created. An exception thrown by `work` is rethrown
// on the calling thread.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

// The per-user fonts folder and the system's font list, for the font installer
// (font_installer.cpp).
std::shared_ptr<fonts::FontSystem> make_font_system();

// The folder of the user's collections document and the file operations its store needs:
// flushed writes, atomic replacement, a lock between instances (collections_files.cpp).
std::filesystem::path collections_folder();
std::shared_ptr<collections::StoreFiles> make_store_files();

}  // namespace velkin::platform
