### Texte der GNOME-Panel-Erweiterung.

## Panel menu
gnome-app-name = Zeiterfassung
gnome-yesterday = Gestern
gnome-start = Starten
gnome-stop = Stoppen
gnome-book-time = Zeit buchen…
gnome-open-in-browser = Im Browser öffnen
gnome-track-ticket = Ticket tracken
gnome-untrack-ticket = Nicht mehr tracken
gnome-menu-no-tickets = Keine getrackten Tickets
gnome-menu-tickets = Tickets
gnome-menu-preferences = Einstellungen
gnome-menu-not-configured = Nicht verbunden – in den Einstellungen mit GitLab anmelden
gnome-menu-unauthorized = Verbindung nicht mehr gültig – in den Einstellungen erneut anmelden
gnome-menu-error = ⚠ { $message }
gnome-menu-error-retry = ⚠ { $message } – neuer Versuch in { $seconds } s
gnome-op-untrack = Ticket entfernen
gnome-launch-failed = { $app } konnte nicht gestartet werden: { $detail }
gnome-open-uri-failed = „{ $url }“ konnte nicht geöffnet werden: { $detail }

## Service answers
gnome-api-not-json = Der Service hat eine Antwort gesendet, die kein JSON ist.
gnome-api-not-configured = Noch keine Dienst-URL oder kein Zugang eingerichtet.
gnome-api-unreachable = Dienst nicht erreichbar: { $detail }
gnome-api-unauthorized = Der Service hat den Zugang abgelehnt (401).
gnome-api-not-found = Der Service meldet: nicht gefunden (404).
gnome-api-http = Der Service antwortete { $status }.

## Popup
gnome-app-refresh = Aktualisieren
gnome-app-not-configured = Nicht verbunden
gnome-app-not-configured-description = Melden Sie sich in den Einstellungen mit GitLab an, um Ihre Timer hier zu sehen.
gnome-app-unauthorized = Verbindung nicht mehr gültig
gnome-app-unauthorized-description = Der Service akzeptiert dieses Gerät nicht mehr. Melden Sie sich in den Einstellungen erneut an.
gnome-app-offline = Dienst nicht erreichbar
gnome-app-retry-in = Neuer Versuch in { $seconds } s
gnome-app-open-preferences = Einstellungen öffnen
gnome-app-preferences-unavailable = Die Einstellungen lassen sich gerade nicht öffnen.
gnome-toast-working-time-started = Arbeitszeit gestartet
gnome-toast-working-time-stopped = Arbeitszeit gestoppt
gnome-toast-timer-started = Timer gestartet: { $reference }
gnome-toast-timer-stopped = Timer gestoppt: { $reference }
gnome-toast-untracked = { $reference } wird nicht mehr getrackt
gnome-toast-tracked = { $reference } wird jetzt getrackt
gnome-no-tickets = Keine Tickets – Issues und Merge-Requests, die Sie im Browser öffnen, erscheinen hier.
gnome-time-account = Zeitkonto
gnome-tickets-today = Tickets heute
gnome-book-description = Zeit auf { $target } buchen
gnome-result = Ergebnis: { $result }

## Preferences
gnome-prefs-connection = Verbindung
gnome-prefs-connection-description = Der Zeiterfassungsdienst, mit dem diese Erweiterung arbeitet
gnome-prefs-login-open-failed = Die Anmeldeseite konnte nicht geöffnet werden: { $detail }
gnome-prefs-disconnect-subtitle = Entfernt den Zugang dieses Geräts von diesem Rechner
gnome-prefs-test-subtitle = Prüft die Dienst-URL und den Zugang
gnome-prefs-display = Anzeige
gnome-prefs-poll = Abfrageintervall
gnome-prefs-poll-subtitle = Sekunden zwischen zwei Abfragen, solange der Dienst Änderungen nicht live meldet
gnome-prefs-panel = Anzeige im Panel
gnome-activity-show-all = Alle Aktionen anzeigen
gnome-core-unavailable = Zeiterfassungskern nicht verfügbar
gnome-core-unavailable-detail = Der Kern der Erweiterung konnte nicht geladen werden: { $detail }
