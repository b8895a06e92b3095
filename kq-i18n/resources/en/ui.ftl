### Texts of the UI component kit.

## Buttons
ui-timer-start = Start timer
ui-timer-stop = Stop timer
ui-book-open = Book time
ui-ticket-track = Track ticket
ui-ticket-untrack = Stop tracking

## Ticket rows and day totals
ui-ticket-closed = closed
ui-ticket-merged = merged
ui-today = Today
ui-yesterday = Yesterday
ui-total = Total
ui-ticket-total = · total { $duration }
ui-since = since { $time }
ui-presence = Also working on it: { $names }

## Working time
ui-working-time = Working time
ui-wt-start = Start working time
ui-wt-stop = Stop working time
ui-wt-stop-cascade = Stop working time (also stops all running ticket timers)
ui-wt-not-started = not started
ui-wt-week = week { $duration }

## Time account
ui-ta-diff = Balance
ui-ta-today = Today
ui-ta-week = This week
ui-ta-left = { $duration } left
ui-ta-until = until { $time }
ui-ta-done-today = Done for today
ui-ta-done-week = Done for this week

## Booking
ui-book-duration = Duration
    .placeholder = e.g. 1h 30m, 1:30 or 1d
ui-book-note = Note
    .placeholder = What did you work on? (optional)
ui-book-hint = Days, hours and minutes or hours:minutes; a leading minus books a correction, a date in square brackets another day: -1h 30m [2026-12-26]
ui-book-submit = Book
ui-cancel = Cancel

## Activity
ui-activity-heading = Recent activity
ui-activity-today = Today
ui-activity-yesterday = Yesterday
ui-activity-empty = No activity yet
ui-activity-show-all = Show all activity
