#pragma once
// The updater inside the shell: the background check loop and the install that the page asks
// for by navigating to "orvane-update".

namespace orvane_desktop {

class ShellApp;

// Spawns the update loop (first check after 20 s, then every 1800 s) and routes the page's
// install requests to the installer. Set-up calls it once, on the event-loop thread.
void start_updater(ShellApp& app);

}  // namespace orvane_desktop
