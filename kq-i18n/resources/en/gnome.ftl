### Texts of the GNOME panel extension.

## Panel menu
gnome-app-name = Time tracking
gnome-yesterday = Yesterday
gnome-start = Start
gnome-stop = Stop
gnome-book-time = Book time…
gnome-open-in-browser = Open in browser
gnome-track-ticket = Track ticket
gnome-untrack-ticket = Stop tracking
gnome-menu-no-tickets = No tracked tickets
gnome-menu-tickets = Tickets
gnome-menu-preferences = Preferences
gnome-menu-not-configured = Not connected – log in with GitLab in the preferences
gnome-menu-unauthorized = Connection no longer valid – log in again in the preferences
gnome-menu-error = ⚠ { $message }
gnome-menu-error-retry = ⚠ { $message } – retrying in { $seconds } s
gnome-op-untrack = Removing the ticket
gnome-launch-failed = Could not start { $app }: { $detail }
gnome-open-uri-failed = Could not open “{ $url }”: { $detail }

## Service answers
gnome-api-not-json = The service sent an answer that is not JSON.
gnome-api-not-configured = No service URL or access set up yet.
gnome-api-unreachable = Service unreachable: { $detail }
gnome-api-unauthorized = The service rejected the access (401).
gnome-api-not-found = The service reports: not found (404).
gnome-api-http = The service answered { $status }.

## Popup
gnome-app-refresh = Refresh
gnome-app-not-configured = Not connected
gnome-app-not-configured-description = Log in with GitLab in the preferences to see your timers here.
gnome-app-unauthorized = Connection no longer valid
gnome-app-unauthorized-description = The service no longer accepts this device. Log in again in the preferences.
gnome-app-offline = Service unreachable
gnome-app-retry-in = Retrying in { $seconds } s
gnome-app-open-preferences = Open preferences
gnome-app-preferences-unavailable = The preferences cannot be opened right now.
gnome-toast-working-time-started = Working time started
gnome-toast-working-time-stopped = Working time stopped
gnome-toast-timer-started = Timer started: { $reference }
gnome-toast-timer-stopped = Timer stopped: { $reference }
gnome-toast-untracked = { $reference } is no longer tracked
gnome-toast-tracked = { $reference } is now tracked
gnome-no-tickets = No tickets – issues and merge requests you open in the browser show up here.
gnome-time-account = Time account
gnome-tickets-today = Tickets today
gnome-book-description = Book time on { $target }
gnome-result = Result: { $result }

## Preferences
gnome-prefs-connection = Connection
gnome-prefs-connection-description = The time-tracking service this extension talks to
gnome-prefs-login-open-failed = The login page could not be opened: { $detail }
gnome-prefs-disconnect-subtitle = Removes the access of this device from this computer
gnome-prefs-test-subtitle = Checks the service URL and the access
gnome-prefs-display = Display
gnome-prefs-poll = Poll interval
gnome-prefs-poll-subtitle = Seconds between two queries while the service does not announce changes live
gnome-prefs-panel = Shown in the panel
gnome-activity-show-all = Show all activity
gnome-core-unavailable = Time-tracking core unavailable
gnome-core-unavailable-detail = The core of the extension could not be loaded: { $detail }
