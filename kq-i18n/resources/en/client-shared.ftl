### Texts shared by the thin clients: login, settings, overview, booking and connection.

## Login and connection test
client-login-gitlab = Log in with GitLab
client-login-starting = Contacting the service…
client-login-code = Confirm code { $code } in the browser…
client-login-denied = ✗ The request was denied
client-login-expired = ✗ The code has expired – please try again
client-login-connected = Connected – log in again to replace the access
client-not-connected = Not connected yet
client-connected-as = ✓ Connected as { $name } ({ $username }) · device “{ $device }”
client-failed-detail = ✗ { $message }
client-test-connection = Test connection
client-testing = Testing…
client-service-url = Service URL
client-invalid-service-url = Invalid service URL “{ $url }”
client-connecting = Connecting…
client-retry = Try again
client-open-web-app = Open web app
client-error = Error: { $message }
client-activity-unavailable = Activity unavailable: { $message }

## Settings
client-update-check = Check for updates
client-about-version = Hourvane { $version }
client-theme = Appearance
client-theme-auto = System
client-theme-light = Light
client-theme-dark = Dark
client-panel-ticket = Running ticket
client-panel-both = Both

## Operations
client-op-failed = { $operation } failed: { $message }
client-op-start-timer = Starting the timer
client-op-stop-timer = Stopping the timer
client-op-start-working-time = Starting working time
client-op-stop-working-time = Stopping working time
client-op-track = Tracking { $reference }
client-booked-on = Booked { $duration } on { $target }

## Overview and booking
client-tickets = Tickets
client-open-pages = Open in the browser
client-activity = Activity
client-book = Book
client-book-on = Book on
client-duration = Duration
client-note-optional = Note (optional)
client-device-login-failed = ✗ Login failed: { $message }
client-poll-out-of-range = Poll interval { $seconds } s is outside 10–600 s

## Connection state
client-conn-not-configured = Not connected – log in with GitLab in the settings
client-conn-unauthorized = Connection no longer valid – log in again in the settings
client-conn-offline = Service unreachable: { $message }

## Window, tray and forms
client-access = Access
client-app-name = Time tracking
client-disconnect = Disconnect
client-duration-hint = Enter a duration, optionally with a date: 1h 30m [2026-12-26]
client-duration-placeholder = 1h 30m · 1:30 · 1d · -2h [2026-12-26]
client-no-tickets = No tickets – issues and merge requests open in the browser show up below.
client-op-book = Booking
client-op-untrack = Removing the ticket
client-open-page-detail = open in { $device }
client-open-settings = Settings
client-retry-in = Retrying in { $seconds } s
client-retry-now = Try now
client-running = running
client-save = Save
client-save-failed = Saving failed: { $detail }
client-settings-defaults = { $detail } – using the defaults
client-settings-saved = Settings saved
client-tab-overview = Overview
client-tab-settings = Settings
client-target-working-time = working time
client-today = today
client-token-from-env = Token from ${ $variable } (read-only)
client-token-in-file = No keyring found: the access is kept in a file only you can read.
client-token-not-saved = Token not saved: { $detail }
client-tracking = Tracking { $title }
