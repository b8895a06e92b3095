### Texte der UI-Komponenten.

## Buttons
ui-timer-start = Timer starten
ui-timer-stop = Timer stoppen
ui-book-open = Zeit buchen
ui-ticket-track = Ticket tracken
ui-ticket-untrack = Nicht mehr tracken

## Ticket rows and day totals
ui-ticket-closed = geschlossen
ui-ticket-merged = gemergt
ui-today = Heute
ui-yesterday = Gestern
ui-total = Gesamt
ui-ticket-total = · gesamt { $duration }
ui-since = seit { $time }
ui-presence = Auch dabei: { $names }

## Working time
ui-working-time = Arbeitszeit
ui-wt-start = Arbeitszeit starten
ui-wt-stop = Arbeitszeit stoppen
ui-wt-stop-cascade = Arbeitszeit stoppen (stoppt auch alle laufenden Ticket-Timer)
ui-wt-not-started = nicht gestartet
ui-wt-week = Woche { $duration }

## Time account
ui-ta-diff = Saldo
ui-ta-today = Heute
ui-ta-week = Woche
ui-ta-left = noch { $duration }
ui-ta-until = bis { $time }
ui-ta-done-today = Für heute geschafft
ui-ta-done-week = Für diese Woche geschafft

## Booking
ui-book-duration = Dauer
    .placeholder = z. B. 1h 30m, 1:30 oder 1d
ui-book-note = Notiz
    .placeholder = Woran haben Sie gearbeitet? (optional)
ui-book-hint = Tage, Stunden und Minuten oder Stunden:Minuten; ein Minus davor bucht eine Korrektur, ein Datum in eckigen Klammern einen anderen Tag: -1h 30m [26.12.2026]
ui-book-submit = Buchen
ui-cancel = Abbrechen

## Activity
ui-activity-heading = Letzte Aktionen
ui-activity-today = Heute
ui-activity-yesterday = Gestern
ui-activity-empty = Noch keine Aktionen
ui-activity-show-all = Alle Aktionen anzeigen
