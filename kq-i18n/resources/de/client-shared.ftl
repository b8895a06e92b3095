### Gemeinsame Texte der schlanken Clients: Anmeldung, Einstellungen, Übersicht, Buchen und Verbindung.

## Login and connection test
client-login-gitlab = Mit GitLab anmelden
client-login-starting = Dienst wird kontaktiert…
client-login-code = Code { $code } im Browser bestätigen…
client-login-denied = ✗ Die Anfrage wurde abgelehnt
client-login-expired = ✗ Der Code ist abgelaufen – bitte erneut versuchen
client-login-connected = Verbunden – erneut anmelden, um den Zugang zu ersetzen
client-not-connected = Noch nicht verbunden
client-connected-as = ✓ Verbunden als { $name } ({ $username }) · Gerät „{ $device }“
client-failed-detail = ✗ { $message }
client-test-connection = Verbindung testen
client-testing = Teste…
client-service-url = Dienst-URL
client-invalid-service-url = Ungültige Dienst-URL „{ $url }“
client-connecting = Verbinde…
client-retry = Erneut versuchen
client-open-web-app = Web-App öffnen
client-error = Fehler: { $message }
client-activity-unavailable = Verlauf nicht verfügbar: { $message }

## Settings
client-update-check = Nach Updates suchen
client-about-version = Hourvane { $version }
client-theme = Darstellung
client-theme-auto = System
client-theme-light = Hell
client-theme-dark = Dunkel
client-panel-ticket = Laufendes Ticket
client-panel-both = Beides

## Operations
client-op-failed = { $operation } fehlgeschlagen: { $message }
client-op-start-timer = Timer starten
client-op-stop-timer = Timer stoppen
client-op-start-working-time = Arbeitszeit starten
client-op-stop-working-time = Arbeitszeit stoppen
client-op-track = { $reference } tracken
client-booked-on = { $duration } auf { $target } gebucht

## Overview and booking
client-tickets = Tickets
client-open-pages = Im Browser geöffnet
client-activity = Verlauf
client-book = Buchen
client-book-on = Buchen auf
client-duration = Dauer
client-note-optional = Notiz (optional)
client-device-login-failed = ✗ Anmeldung fehlgeschlagen: { $message }
client-poll-out-of-range = Abfrageintervall { $seconds } s liegt nicht zwischen 10 und 600 s

## Connection state
client-conn-not-configured = Nicht verbunden – in den Einstellungen mit GitLab anmelden
client-conn-unauthorized = Verbindung nicht mehr gültig – in den Einstellungen erneut anmelden
client-conn-offline = Dienst nicht erreichbar: { $message }

## Window, tray and forms
client-access = Zugang
client-app-name = Zeiterfassung
client-disconnect = Trennen
client-duration-hint = Dauer eingeben, optional mit Datum: 1h 30m [26.12.2026]
client-duration-placeholder = 1h 30m · 1:30 · 1d · -2h [26.12.2026]
client-no-tickets = Keine Tickets – im Browser geöffnete Issues und Merge-Requests erscheinen unten.
client-op-book = Buchen
client-op-untrack = Ticket entfernen
client-open-page-detail = offen in { $device }
client-open-settings = Einstellungen
client-retry-in = Neuer Versuch in { $seconds } s
client-retry-now = Jetzt versuchen
client-running = läuft
client-save = Speichern
client-save-failed = Speichern fehlgeschlagen: { $detail }
client-settings-defaults = { $detail } – Standardwerte aktiv
client-settings-saved = Einstellungen gespeichert
client-tab-overview = Übersicht
client-tab-settings = Einstellungen
client-target-working-time = Arbeitszeit
client-today = heute
client-token-from-env = Token aus ${ $variable } (nur lesend)
client-token-in-file = Kein Schlüsselbund gefunden: Der Zugang liegt in einer Datei, die nur Sie lesen können.
client-token-not-saved = Token nicht gespeichert: { $detail }
client-tracking = Verfolge { $title }
