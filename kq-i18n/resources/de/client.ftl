### Texte der Clients: Fehler des Service, Hinweise, Netzwerk, Export und Anmeldung.

## Errors reported by the service
client-error-invalid-instance-url = Ungültige Instanz-URL „{ $url }“
client-error-invalid-project-path = Ungültiger Projektpfad „{ $path }“
client-error-invalid-ticket-key = Ungültiger Ticket-Schlüssel „{ $key }“
client-error-unknown-ticket = Der Service kennt dieses Ticket nicht.
client-error-unknown-entry = Dieser Zeiteintrag existiert nicht mehr.
client-error-unknown-expense = Diese Ausgabe existiert nicht mehr.
client-error-unknown-instance = Diese GitLab- oder GitHub-Instanz ist nicht mit dem Service verbunden.
client-error-not-running = Für dieses Ticket läuft kein Timer.
client-error-working-time-not-running = Die Arbeitszeit läuft nicht.
client-error-ticket-running = Es läuft noch ein Ticket-Timer.
client-error-invalid-stop-time = Die Endzeit liegt vor dem Beginn.
client-error-invalid-range = Der Zeitraum ist ungültig.
client-error-invoiced = Dieser Eintrag ist abgerechnet und kann nicht mehr geändert werden.
client-error-working-time-disabled = Die Arbeitszeiterfassung ist für Ihr Konto ausgeschaltet.
client-error-expenses-disabled = Ausgaben sind für Ihr Konto ausgeschaltet.
client-error-invalid-amount = Ungültiger Betrag „{ $amount }“
client-error-invalid-state = Der Service ist in einem unerwarteten Zustand – bitte neu laden.

## Notices
client-notice-ticket-closed-title = Ticket geschlossen
client-notice-ticket-closed-body = { $reference } wurde geschlossen; der Timer wurde gestoppt.
client-notice-ticket-gone-title = Ticket nicht mehr verfügbar
client-notice-ticket-gone-body = { $reference } wurde gelöscht oder verschoben, oder Sie haben keinen Zugriff mehr darauf.
client-notice-reauth-title = Bitte erneut anmelden
client-notice-reauth-body = Der Service akzeptiert den Zugang dieses Geräts nicht mehr. Melden Sie sich erneut an, um weiter zu erfassen.
client-notice-change-rejected-title = Änderung abgelehnt
client-notice-change-rejected-body = Der Service hat eine Änderung abgelehnt: { $reason }
client-notice-update-title = Update erforderlich
client-notice-update-firefox = Diese Version der Erweiterung wird nicht mehr unterstützt. Bitte aktualisieren Sie sie in Firefox unter „Add-ons und Themes“.
client-notice-update-chrome = Diese Version der Erweiterung wird nicht mehr unterstützt. Bitte aktualisieren Sie sie in Chrome unter „Erweiterungen“.
client-sync-token-rejected = Der Service hat den Zugang abgelehnt – bitte erneut anmelden.

## Network
client-net-network-error = Netzwerkfehler: { $detail }
client-net-timeout = { $server } hat nicht rechtzeitig geantwortet.
client-net-http-status = { $server } antwortete { $status }.
client-net-http-status-detail = { $server } antwortete { $status }: { $detail }
client-net-unexpected-response = { $server } hat unerwartet geantwortet: { $detail }
client-net-unauthorized = { $server } hat die Zugangsdaten abgelehnt (401).
client-net-forbidden = { $server } hat den Zugriff verweigert (403).
client-net-not-found = { $server } meldet: nicht gefunden (404).
client-net-rate-limited = { $server } hat zu viele Anfragen erhalten – bitte einen Moment warten (429).
client-net-server-service = Der Service
client-net-server-time-account = Das Zeitkonto

## CSV export
client-csv-column-date = Datum
client-csv-column-start = Beginn
client-csv-column-end = Ende
client-csv-column-minutes = Minuten
client-csv-column-hours = Stunden
client-csv-column-kind = Art
client-csv-column-ticket = Ticket
client-csv-column-title = Titel
client-csv-column-project = Projekt
client-csv-column-group = Gruppe
client-csv-column-milestone = Meilenstein
client-csv-column-labels = Labels
client-csv-column-source = Quelle
client-csv-column-note = Notiz
client-csv-kind-working-time = Arbeitszeit
client-csv-kind-ticket = Ticket
client-csv-source-timer = Timer
client-csv-source-manual = Manuell
client-csv-source-correction = Korrektur
client-csv-filename-entries = zeiteintraege-{ $from }-bis-{ $to }.csv

## Changes the service rejected
client-reject-future-timestamp = Der Zeitpunkt liegt in der Zukunft.
client-reject-foreign-owner = Der Eintrag gehört jemand anderem.
client-reject-invoiced = Der Eintrag ist bereits abgerechnet.
client-reject-end-before-start = Das Ende liegt vor dem Beginn.
client-reject-note-too-long = Die Notiz ist zu lang.
client-reject-start-too-early = Der Beginn liegt zu weit in der Vergangenheit.
client-reject-correction-without-end = Eine Korrektur braucht eine Endzeit.
client-reject-title-too-long = Der Ticket-Titel ist zu lang.
client-reject-invalid-expense = Die Ausgabe ist ungültig.
client-reject-invalid-hours-per-day = Die Stunden pro Tag sind ungültig.
client-reject-invalid-snapshot = Die gesendeten Ticketdaten waren ungültig.

## Login
client-login-cancelled = Anmeldung abgebrochen
client-login-state-mismatch = Anmeldung fehlgeschlagen: Die Antwort passte nicht zur Anfrage – bitte erneut versuchen.
client-login-failed = Anmeldung fehlgeschlagen: { $message }
