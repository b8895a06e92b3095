### Texts of the menu-bar application.

## Tray menu
menu-tray-working-time-stop = ■ Stop working time — running { $elapsed } · today { $today }
menu-tray-working-time-start = ▶ Start working time — today { $today } · week { $week }
menu-tray-working-time-book = + Book working time…
menu-tray-no-tickets = No tickets
menu-tray-ticket-stop = ■ { $reference } { $title } — running { $elapsed }
menu-tray-ticket-start = ▶ { $reference } { $title } — today { $today }
menu-tray-ticket-book = + Book { $reference }…
menu-tray-open-page-start = ▶ { $reference } { $title } — open in { $device }
menu-tray-open-page-track = + Track { $reference }
menu-tray-time-account = Target until today { $target } · booked { $booked } ({ $delta })
menu-tray-rest-of-week = Rest of week { $rest }
menu-tray-problem = ⚠ { $problem }
menu-tray-update = Update { $version } available – download
menu-tray-open-window = Open window
menu-tray-activity = Activity…
menu-tray-check-updates = Check for updates…
menu-tray-settings = Settings…
menu-tray-quit = Quit
menu-tray-tooltip = { $app } { $title }

## Window
menu-close = Close
menu-dismiss = Dismiss

## Updates
menu-update-available = Version { $version } is available.
menu-update-download = Download
menu-update-none = Hourvane { $version } is up to date.
menu-update-failed = Checking for updates failed: { $error }

## Settings
menu-device-name = Menu bar app
menu-poll-interval = Fallback poll interval (seconds; 5 s while the window is open, at least 5 min while the service announces changes live)
menu-panel-mode = Shown in the menu bar
menu-autostart = Start at login
menu-poll-invalid = Poll interval: 10–600 seconds
menu-autostart-failed = Autostart: { $detail }
