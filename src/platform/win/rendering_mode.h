// How the web view renders on this machine. WebView2 finds a missing or software-only GPU by
// itself and turns to its own software compositor, so the Windows program leaves the choice to
// the engine: there is nothing to detect or set here, and the page never gets the
// software-rendering class.
#pragma once
