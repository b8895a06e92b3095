### Texts of the clients: errors of the service, notices, network, export and login.

## Errors reported by the service
client-error-invalid-instance-url = Invalid instance URL “{ $url }”
client-error-invalid-project-path = Invalid project path “{ $path }”
client-error-invalid-ticket-key = Invalid ticket key “{ $key }”
client-error-unknown-ticket = The service does not know this ticket.
client-error-unknown-entry = This time entry no longer exists.
client-error-unknown-expense = This expense no longer exists.
client-error-unknown-instance = This GitLab or GitHub instance is not connected to the service.
client-error-not-running = No timer is running for this ticket.
client-error-working-time-not-running = The working time is not running.
client-error-ticket-running = A ticket timer is still running.
client-error-invalid-stop-time = The stop time lies before the start.
client-error-invalid-range = The time range is invalid.
client-error-invoiced = This entry has been invoiced and can no longer be changed.
client-error-working-time-disabled = Working-time tracking is switched off for your account.
client-error-expenses-disabled = Expenses are switched off for your account.
client-error-invalid-amount = Invalid amount “{ $amount }”
client-error-invalid-state = The service is in an unexpected state – please reload.

## Notices
client-notice-ticket-closed-title = Ticket closed
client-notice-ticket-closed-body = { $reference } was closed; its timer has been stopped.
client-notice-ticket-gone-title = Ticket no longer available
client-notice-ticket-gone-body = { $reference } was deleted or moved, or you no longer have access to it.
client-notice-reauth-title = Please log in again
client-notice-reauth-body = The service no longer accepts the access of this device. Log in again to keep tracking.
client-notice-change-rejected-title = Change rejected
client-notice-change-rejected-body = The service rejected a change: { $reason }
client-notice-update-title = Update required
client-notice-update-firefox = This version of the extension is no longer supported. Please update it in Firefox under “Add-ons and themes”.
client-notice-update-chrome = This version of the extension is no longer supported. Please update it in Chrome under “Extensions”.
client-sync-token-rejected = The service rejected the access – please log in again.

## Network
client-net-network-error = Network error: { $detail }
client-net-timeout = { $server } did not answer in time.
client-net-http-status = { $server } answered { $status }.
client-net-http-status-detail = { $server } answered { $status }: { $detail }
client-net-unexpected-response = { $server } sent an unexpected answer: { $detail }
client-net-unauthorized = { $server } rejected the credentials (401).
client-net-forbidden = { $server } denied access (403).
client-net-not-found = { $server } reports: not found (404).
client-net-rate-limited = { $server } received too many requests – please wait a moment (429).
client-net-server-service = The service
client-net-server-time-account = The time account

## CSV export
client-csv-column-date = Date
client-csv-column-start = Start
client-csv-column-end = End
client-csv-column-minutes = Minutes
client-csv-column-hours = Hours
client-csv-column-kind = Kind
client-csv-column-ticket = Ticket
client-csv-column-title = Title
client-csv-column-project = Project
client-csv-column-group = Group
client-csv-column-milestone = Milestone
client-csv-column-labels = Labels
client-csv-column-source = Source
client-csv-column-note = Note
client-csv-kind-working-time = Working time
client-csv-kind-ticket = Ticket
client-csv-source-timer = Timer
client-csv-source-manual = Manual
client-csv-source-correction = Correction
client-csv-filename-entries = time-entries-{ $from }-to-{ $to }.csv

## Changes the service rejected
client-reject-future-timestamp = The time lies in the future.
client-reject-foreign-owner = The entry belongs to someone else.
client-reject-invoiced = The entry has already been invoiced.
client-reject-end-before-start = The end lies before the start.
client-reject-note-too-long = The note is too long.
client-reject-start-too-early = The start lies too far in the past.
client-reject-correction-without-end = A correction needs an end time.
client-reject-title-too-long = The ticket title is too long.
client-reject-invalid-expense = The expense is invalid.
client-reject-invalid-hours-per-day = The hours per day are invalid.
client-reject-invalid-snapshot = The ticket data sent were invalid.

## Login
client-login-cancelled = Login cancelled
client-login-state-mismatch = Login failed: the answer did not match the request – please try again.
client-login-failed = Login failed: { $message }
