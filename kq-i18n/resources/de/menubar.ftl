### Texte der Menüleisten-App.

## Tray menu
menu-tray-working-time-stop = ■ Arbeitszeit stoppen — läuft { $elapsed } · heute { $today }
menu-tray-working-time-start = ▶ Arbeitszeit starten — heute { $today } · Woche { $week }
menu-tray-working-time-book = + Arbeitszeit buchen…
menu-tray-no-tickets = Keine Tickets
menu-tray-ticket-stop = ■ { $reference } { $title } — läuft { $elapsed }
menu-tray-ticket-start = ▶ { $reference } { $title } — heute { $today }
menu-tray-ticket-book = + { $reference } buchen…
menu-tray-open-page-start = ▶ { $reference } { $title } — offen in { $device }
menu-tray-open-page-track = + { $reference } tracken
menu-tray-time-account = Soll bis heute { $target } · gebucht { $booked } ({ $delta })
menu-tray-rest-of-week = Rest Woche { $rest }
menu-tray-problem = ⚠ { $problem }
menu-tray-update = Update { $version } verfügbar – herunterladen
menu-tray-open-window = Fenster öffnen
menu-tray-activity = Verlauf…
menu-tray-check-updates = Nach Updates suchen…
menu-tray-settings = Einstellungen…
menu-tray-quit = Beenden
menu-tray-tooltip = { $app } { $title }

## Window
menu-close = Schließen
menu-dismiss = Ausblenden

## Updates
menu-update-available = Version { $version } ist verfügbar.
menu-update-download = Herunterladen
menu-update-none = Hourvane { $version } ist aktuell.
menu-update-failed = Die Suche nach Updates ist fehlgeschlagen: { $error }

## Settings
menu-device-name = Menüleisten-App
menu-poll-interval = Ersatz-Abfrageintervall (Sekunden; 5 s bei offenem Fenster, mindestens 5 min, solange der Dienst Änderungen live meldet)
menu-panel-mode = Anzeige in der Menüleiste
menu-autostart = Beim Anmelden starten
menu-poll-invalid = Abfrageintervall: 10–600 Sekunden
menu-autostart-failed = Autostart: { $detail }
