/*
 * Checks the embedded catalogues against tables written out by hand. One set of tables pins the
 * ids of each area in order, another pins the exact English and German texts together with the
 * arguments they take. The tests go from structure to wording: first that the areas build and list
 * the expected ids, then that both languages have the same shape, then that lookups give the
 * expected text. Loaders are shared by the whole process, so an area built by one test stays built
 * for the next. A changed id or a changed text in the catalogue needs the matching change here.
 */
#include <gtest/gtest.h>
#include <kq_i18n/lang.h>
#include <kq_i18n/translate.h>
#include <kq_log/capture.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kq_i18n {
namespace {

using translate::Area;

// One row of the table below: a message id, the arguments it needs and its expected template in
// each language. The same row is checked twice, once per language, with the same arguments.
struct LookedUp {
  std::string id;
  // Bare variable names without the dollar sign. The test sorts a copy before comparing, so their
  // order in a row does not matter, but the set has to match the message exactly.
  std::vector<std::string> args;
  // The template as it looks after formatting, with a single space inside the braces, because the
  // test passes argument values in just that spelling.
  std::string en;
  std::string de;
};

// Every id the program looks up, with the arguments it passes, and the texts with each
// argument standing in for itself: formatting with name = "{ $name }" gives back the template.
const LookedUp kLookedUp[] = {
    {"client-net-network-error",
     {"detail"},
     "Network error: { $detail }",
     "Netzwerkfehler: { $detail }"},
    {"client-net-http-status",
     {"server", "status"},
     "{ $server } answered { $status }.",
     "{ $server } antwortete { $status }."},
    {"client-net-http-status-detail",
     {"detail", "server", "status"},
     "{ $server } answered { $status }: { $detail }",
     "{ $server } antwortete { $status }: { $detail }"},
    {"client-net-unexpected-response",
     {"detail", "server"},
     "{ $server } sent an unexpected answer: { $detail }",
     "{ $server } hat unerwartet geantwortet: { $detail }"},
    {"client-net-unauthorized",
     {"server"},
     "{ $server } rejected the credentials (401).",
     "{ $server } hat die Zugangsdaten abgelehnt (401)."},
    {"client-net-not-found",
     {"server"},
     "{ $server } reports: not found (404).",
     "{ $server } meldet: nicht gefunden (404)."},
    {"client-net-server-service", {}, "The service", "Der Service"},
    {"client-login-gitlab", {}, "Log in with GitLab", "Mit GitLab anmelden"},
    {"client-login-starting", {}, "Contacting the service…", "Dienst wird kontaktiert…"},
    {"client-login-code",
     {"code"},
     "Confirm code { $code } in the browser…",
     "Code { $code } im Browser bestätigen…"},
    {"client-login-denied", {}, "✗ The request was denied", "✗ Die Anfrage wurde abgelehnt"},
    {"client-login-expired",
     {},
     "✗ The code has expired – please try again",
     "✗ Der Code ist abgelaufen – bitte erneut versuchen"},
    {"client-login-connected",
     {},
     "Connected – log in again to replace the access",
     "Verbunden – erneut anmelden, um den Zugang zu ersetzen"},
    {"client-not-connected", {}, "Not connected yet", "Noch nicht verbunden"},
    {"client-connected-as",
     {"device", "name", "username"},
     "✓ Connected as { $name } ({ $username }) · device “{ $device }”",
     "✓ Verbunden als { $name } ({ $username }) · Gerät „{ $device }“"},
    {"client-failed-detail", {"message"}, "✗ { $message }", "✗ { $message }"},
    {"client-test-connection", {}, "Test connection", "Verbindung testen"},
    {"client-testing", {}, "Testing…", "Teste…"},
    {"client-service-url", {}, "Service URL", "Dienst-URL"},
    {"client-invalid-service-url",
     {"url"},
     "Invalid service URL “{ $url }”",
     "Ungültige Dienst-URL „{ $url }“"},
    {"client-connecting", {}, "Connecting…", "Verbinde…"},
    {"client-retry", {}, "Try again", "Erneut versuchen"},
    {"client-open-web-app", {}, "Open web app", "Web-App öffnen"},
    {"client-error", {"message"}, "Error: { $message }", "Fehler: { $message }"},
    {"client-activity-unavailable",
     {"message"},
     "Activity unavailable: { $message }",
     "Verlauf nicht verfügbar: { $message }"},
    {"client-update-check", {}, "Check for updates", "Nach Updates suchen"},
    {"client-about-version", {"version"}, "Hourvane { $version }", "Hourvane { $version }"},
    {"client-theme", {}, "Appearance", "Darstellung"},
    {"client-theme-auto", {}, "System", "System"},
    {"client-theme-light", {}, "Light", "Hell"},
    {"client-theme-dark", {}, "Dark", "Dunkel"},
    {"client-panel-ticket", {}, "Running ticket", "Laufendes Ticket"},
    {"client-panel-both", {}, "Both", "Beides"},
    {"client-op-failed",
     {"message", "operation"},
     "{ $operation } failed: { $message }",
     "{ $operation } fehlgeschlagen: { $message }"},
    {"client-op-start-timer", {}, "Starting the timer", "Timer starten"},
    {"client-op-stop-timer", {}, "Stopping the timer", "Timer stoppen"},
    {"client-op-start-working-time", {}, "Starting working time", "Arbeitszeit starten"},
    {"client-op-stop-working-time", {}, "Stopping working time", "Arbeitszeit stoppen"},
    {"client-op-track", {"reference"}, "Tracking { $reference }", "{ $reference } tracken"},
    {"client-booked-on",
     {"duration", "target"},
     "Booked { $duration } on { $target }",
     "{ $duration } auf { $target } gebucht"},
    {"client-tickets", {}, "Tickets", "Tickets"},
    {"client-open-pages", {}, "Open in the browser", "Im Browser geöffnet"},
    {"client-activity", {}, "Activity", "Verlauf"},
    {"client-book", {}, "Book", "Buchen"},
    {"client-book-on", {}, "Book on", "Buchen auf"},
    {"client-duration", {}, "Duration", "Dauer"},
    {"client-note-optional", {}, "Note (optional)", "Notiz (optional)"},
    {"client-device-login-failed",
     {"message"},
     "✗ Login failed: { $message }",
     "✗ Anmeldung fehlgeschlagen: { $message }"},
    {"client-poll-out-of-range",
     {"seconds"},
     "Poll interval { $seconds } s is outside 10–600 s",
     "Abfrageintervall { $seconds } s liegt nicht zwischen 10 und 600 s"},
    {"client-conn-not-configured",
     {},
     "Not connected – log in with GitLab in the settings",
     "Nicht verbunden – in den Einstellungen mit GitLab anmelden"},
    {"client-conn-unauthorized",
     {},
     "Connection no longer valid – log in again in the settings",
     "Verbindung nicht mehr gültig – in den Einstellungen erneut anmelden"},
    {"client-conn-offline",
     {"message"},
     "Service unreachable: { $message }",
     "Dienst nicht erreichbar: { $message }"},
    {"client-access", {}, "Access", "Zugang"},
    {"client-app-name", {}, "Time tracking", "Zeiterfassung"},
    {"client-duration-hint",
     {},
     "Enter a duration, optionally with a date: 1h 30m [2026-12-26]",
     "Dauer eingeben, optional mit Datum: 1h 30m [26.12.2026]"},
    {"client-duration-placeholder",
     {},
     "1h 30m · 1:30 · 1d · -2h [2026-12-26]",
     "1h 30m · 1:30 · 1d · -2h [26.12.2026]"},
    {"client-no-tickets",
     {},
     "No tickets – issues and merge requests open in the browser show up below.",
     "Keine Tickets – im Browser geöffnete Issues und Merge-Requests erscheinen unten."},
    {"client-op-book", {}, "Booking", "Buchen"},
    {"client-op-untrack", {}, "Removing the ticket", "Ticket entfernen"},
    {"client-open-settings", {}, "Settings", "Einstellungen"},
    {"client-retry-in",
     {"seconds"},
     "Retrying in { $seconds } s",
     "Neuer Versuch in { $seconds } s"},
    {"client-retry-now", {}, "Try now", "Jetzt versuchen"},
    {"client-save", {}, "Save", "Speichern"},
    {"client-save-failed",
     {"detail"},
     "Saving failed: { $detail }",
     "Speichern fehlgeschlagen: { $detail }"},
    {"client-settings-defaults",
     {"detail"},
     "{ $detail } – using the defaults",
     "{ $detail } – Standardwerte aktiv"},
    {"client-settings-saved", {}, "Settings saved", "Einstellungen gespeichert"},
    {"client-tab-overview", {}, "Overview", "Übersicht"},
    {"client-tab-settings", {}, "Settings", "Einstellungen"},
    {"client-target-working-time", {}, "working time", "Arbeitszeit"},
    {"client-token-from-env",
     {"variable"},
     "Token from ${ $variable } (read-only)",
     "Token aus ${ $variable } (nur lesend)"},
    {"client-token-in-file",
     {},
     "No keyring found: the access is kept in a file only you can read.",
     "Kein Schlüsselbund gefunden: Der Zugang liegt in einer Datei, die nur Sie lesen können."},
    {"client-token-not-saved",
     {"detail"},
     "Token not saved: { $detail }",
     "Token nicht gespeichert: { $detail }"},
    {"client-tracking", {"title"}, "Tracking { $title }", "Verfolge { $title }"},
    {"core-booking-empty",
     {},
     "Please enter a duration, e.g. 1h 30m.",
     "Bitte eine Dauer eingeben, z. B. 1h 30m."},
    {"core-booking-invalid-token",
     {"token"},
     "Cannot read “{ $token }” (e.g. 1h 30m, 1d, 1:30, -2h [2026-12-26]).",
     "„{ $token }“ ist unverständlich (z. B. 1h 30m, 1d, 1:30, -2h [26.12.2026])."},
    {"core-booking-invalid-date",
     {"date"},
     "Invalid date “{ $date }” (YYYY-MM-DD or DD.MM.YYYY).",
     "Ungültiges Datum „{ $date }“ (TT.MM.JJJJ oder JJJJ-MM-TT)."},
    {"core-booking-zero", {}, "A booking must not be zero.", "Eine Buchung darf nicht null sein."},
    {"core-booking-preview",
     {"date", "duration"},
     "{ $duration } on { $date }",
     "{ $duration } am { $date }"},
    {"core-booking-preview-correction",
     {"date", "duration"},
     "Correction −{ $duration } on { $date }",
     "Korrektur −{ $duration } am { $date }"},
    {"core-activity-started", {}, "Started", "Gestartet"},
    {"core-activity-stopped",
     {"duration"},
     "Stopped after { $duration }",
     "Gestoppt nach { $duration }"},
    {"core-activity-booked", {"duration"}, "Booked { $duration }", "Gebucht { $duration }"},
    {"core-activity-corrected",
     {"duration"},
     "Corrected −{ $duration }",
     "Korrektur −{ $duration }"},
    {"core-activity-deleted", {"duration"}, "Deleted ({ $duration })", "Gelöscht ({ $duration })"},
    {"core-activity-booked-for",
     {"date", "duration"},
     "Booked { $duration } for { $date }",
     "Gebucht { $duration } für { $date }"},
    {"core-activity-corrected-for",
     {"date", "duration"},
     "Corrected −{ $duration } for { $date }",
     "Korrektur −{ $duration } für { $date }"},
    {"core-activity-deleted-for",
     {"date", "duration"},
     "Deleted ({ $duration }) for { $date }",
     "Gelöscht ({ $duration }) für { $date }"},
    {"core-activity-working-time", {}, "Working time", "Arbeitszeit"},
    {"core-activity-this-device", {}, "this device", "dieses Gerät"},
    {"core-activity-via-service", {}, "via the service", "über den Service"},
    {"core-activity-via",
     {"kind", "name"},
     "via { $kind } ({ $name })",
     "über { $kind } ({ $name })"},
    {"core-device-browser", {}, "browser", "Browser"},
    {"core-device-gnome", {}, "GNOME", "GNOME"},
    {"core-device-macos", {}, "Mac", "Mac"},
    {"core-device-linux", {}, "Linux", "Linux"},
    {"core-device-cosmic", {}, "COSMIC", "COSMIC"},
    {"core-device-web", {}, "web", "Web"},
    {"core-device-other", {}, "other device", "anderes Gerät"},
    {"menu-tray-working-time-stop",
     {"elapsed", "today"},
     "■ Stop working time — running { $elapsed } · today { $today }",
     "■ Arbeitszeit stoppen — läuft { $elapsed } · heute { $today }"},
    {"menu-tray-working-time-start",
     {"today", "week"},
     "▶ Start working time — today { $today } · week { $week }",
     "▶ Arbeitszeit starten — heute { $today } · Woche { $week }"},
    {"menu-tray-working-time-book", {}, "+ Book working time…", "+ Arbeitszeit buchen…"},
    {"menu-tray-no-tickets", {}, "No tickets", "Keine Tickets"},
    {"menu-tray-ticket-stop",
     {"elapsed", "reference", "title"},
     "■ { $reference } { $title } — running { $elapsed }",
     "■ { $reference } { $title } — läuft { $elapsed }"},
    {"menu-tray-ticket-start",
     {"reference", "title", "today"},
     "▶ { $reference } { $title } — today { $today }",
     "▶ { $reference } { $title } — heute { $today }"},
    {"menu-tray-ticket-book", {"reference"}, "+ Book { $reference }…", "+ { $reference } buchen…"},
    {"menu-tray-open-page-start",
     {"device", "reference", "title"},
     "▶ { $reference } { $title } — open in { $device }",
     "▶ { $reference } { $title } — offen in { $device }"},
    {"menu-tray-open-page-track",
     {"reference"},
     "+ Track { $reference }",
     "+ { $reference } tracken"},
    {"menu-tray-time-account",
     {"booked", "delta", "target"},
     "Target until today { $target } · booked { $booked } ({ $delta })",
     "Soll bis heute { $target } · gebucht { $booked } ({ $delta })"},
    {"menu-tray-rest-of-week", {"rest"}, "Rest of week { $rest }", "Rest Woche { $rest }"},
    {"menu-tray-problem", {"problem"}, "⚠ { $problem }", "⚠ { $problem }"},
    {"menu-tray-update",
     {"version"},
     "Update { $version } available – download",
     "Update { $version } verfügbar – herunterladen"},
    {"menu-tray-open-window", {}, "Open window", "Fenster öffnen"},
    {"menu-tray-activity", {}, "Activity…", "Verlauf…"},
    {"menu-tray-check-updates", {}, "Check for updates…", "Nach Updates suchen…"},
    {"menu-tray-settings", {}, "Settings…", "Einstellungen…"},
    {"menu-tray-quit", {}, "Quit", "Beenden"},
    {"menu-tray-tooltip", {"app", "title"}, "{ $app } { $title }", "{ $app } { $title }"},
    {"menu-close", {}, "Close", "Schließen"},
    {"menu-dismiss", {}, "Dismiss", "Ausblenden"},
    {"menu-update-available",
     {"version"},
     "Version { $version } is available.",
     "Version { $version } ist verfügbar."},
    {"menu-update-download", {}, "Download", "Herunterladen"},
    {"menu-update-none",
     {"version"},
     "Hourvane { $version } is up to date.",
     "Hourvane { $version } ist aktuell."},
    {"menu-update-failed",
     {"error"},
     "Checking for updates failed: { $error }",
     "Die Suche nach Updates ist fehlgeschlagen: { $error }"},
    {"menu-device-name", {}, "Menu bar app", "Menüleisten-App"},
    {"menu-poll-interval",
     {},
     "Fallback poll interval (seconds; 5 s while the window is open, at least 5 min while the "
     "service announces changes live)",
     "Ersatz-Abfrageintervall (Sekunden; 5 s bei offenem Fenster, mindestens 5 min, solange der "
     "Dienst Änderungen live meldet)"},
    {"menu-panel-mode", {}, "Shown in the menu bar", "Anzeige in der Menüleiste"},
    {"menu-autostart", {}, "Start at login", "Beim Anmelden starten"},
    {"menu-poll-invalid", {}, "Poll interval: 10–600 seconds", "Abfrageintervall: 10–600 Sekunden"},
    {"menu-autostart-failed", {"detail"}, "Autostart: { $detail }", "Autostart: { $detail }"},
    {"ui-timer-start", {}, "Start timer", "Timer starten"},
    {"ui-timer-stop", {}, "Stop timer", "Timer stoppen"},
    {"ui-book-open", {}, "Book time", "Zeit buchen"},
    {"ui-ticket-track", {}, "Track ticket", "Ticket tracken"},
    {"ui-ticket-untrack", {}, "Stop tracking", "Nicht mehr tracken"},
    {"ui-ticket-closed", {}, "closed", "geschlossen"},
    {"ui-ticket-merged", {}, "merged", "gemergt"},
    {"ui-today", {}, "Today", "Heute"},
    {"ui-yesterday", {}, "Yesterday", "Gestern"},
    {"ui-ticket-total", {"duration"}, "· total { $duration }", "· gesamt { $duration }"},
    {"ui-since", {"time"}, "since { $time }", "seit { $time }"},
    {"ui-presence", {"names"}, "Also working on it: { $names }", "Auch dabei: { $names }"},
    {"ui-working-time", {}, "Working time", "Arbeitszeit"},
    {"ui-wt-start", {}, "Start working time", "Arbeitszeit starten"},
    {"ui-wt-stop", {}, "Stop working time", "Arbeitszeit stoppen"},
    {"ui-wt-stop-cascade",
     {},
     "Stop working time (also stops all running ticket timers)",
     "Arbeitszeit stoppen (stoppt auch alle laufenden Ticket-Timer)"},
    {"ui-wt-not-started", {}, "not started", "nicht gestartet"},
    {"ui-wt-week", {"duration"}, "week { $duration }", "Woche { $duration }"},
    {"ui-ta-diff", {}, "Balance", "Saldo"},
    {"ui-ta-today", {}, "Today", "Heute"},
    {"ui-ta-week", {}, "This week", "Woche"},
    {"ui-ta-left", {"duration"}, "{ $duration } left", "noch { $duration }"},
    {"ui-ta-until", {"time"}, "until { $time }", "bis { $time }"},
    {"ui-ta-done-today", {}, "Done for today", "Für heute geschafft"},
    {"ui-ta-done-week", {}, "Done for this week", "Für diese Woche geschafft"},
    {"ui-activity-today", {}, "Today", "Heute"},
    {"ui-activity-yesterday", {}, "Yesterday", "Gestern"},
    {"ui-activity-empty", {}, "No activity yet", "Noch keine Aktionen"},
    {"ui-activity-show-all", {}, "Show all activity", "Alle Aktionen anzeigen"},
};

// The ids of each area in catalogue order.
const std::vector<std::string> kCoreIds = {
    "lang-name",
    "core-ticket-count",
    "core-booking-empty",
    "core-booking-invalid-token",
    "core-booking-invalid-date",
    "core-booking-zero",
    "core-booking-preview",
    "core-booking-preview-correction",
    "core-weekday-short-mon",
    "core-weekday-short-tue",
    "core-weekday-short-wed",
    "core-weekday-short-thu",
    "core-weekday-short-fri",
    "core-weekday-short-sat",
    "core-weekday-short-sun",
    "core-weekday-mon",
    "core-weekday-tue",
    "core-weekday-wed",
    "core-weekday-thu",
    "core-weekday-fri",
    "core-weekday-sat",
    "core-weekday-sun",
    "core-month-1",
    "core-month-2",
    "core-month-3",
    "core-month-4",
    "core-month-5",
    "core-month-6",
    "core-month-7",
    "core-month-8",
    "core-month-9",
    "core-month-10",
    "core-month-11",
    "core-month-12",
    "core-activity-started",
    "core-activity-stopped",
    "core-activity-booked",
    "core-activity-corrected",
    "core-activity-deleted",
    "core-activity-booked-for",
    "core-activity-corrected-for",
    "core-activity-deleted-for",
    "core-activity-working-time",
    "core-activity-this-device",
    "core-activity-via-service",
    "core-activity-via",
    "core-device-browser",
    "core-device-gnome",
    "core-device-macos",
    "core-device-linux",
    "core-device-cosmic",
    "core-device-web",
    "core-device-other",
};
// Covers the whole client area, whichever of its two files holds an id. Ids without a row in
// kLookedUp, such as "client-net-timeout", are still held to this list and to the comparison
// between languages.
const std::vector<std::string> kClientIds = {
    "client-error-invalid-instance-url",
    "client-error-invalid-project-path",
    "client-error-invalid-ticket-key",
    "client-error-unknown-ticket",
    "client-error-unknown-entry",
    "client-error-unknown-expense",
    "client-error-unknown-instance",
    "client-error-not-running",
    "client-error-working-time-not-running",
    "client-error-ticket-running",
    "client-error-invalid-stop-time",
    "client-error-invalid-range",
    "client-error-invoiced",
    "client-error-working-time-disabled",
    "client-error-expenses-disabled",
    "client-error-invalid-amount",
    "client-error-invalid-state",
    "client-notice-ticket-closed-title",
    "client-notice-ticket-closed-body",
    "client-notice-ticket-gone-title",
    "client-notice-ticket-gone-body",
    "client-notice-reauth-title",
    "client-notice-reauth-body",
    "client-notice-change-rejected-title",
    "client-notice-change-rejected-body",
    "client-notice-update-title",
    "client-notice-update-firefox",
    "client-notice-update-chrome",
    "client-sync-token-rejected",
    "client-net-network-error",
    "client-net-timeout",
    "client-net-http-status",
    "client-net-http-status-detail",
    "client-net-unexpected-response",
    "client-net-unauthorized",
    "client-net-forbidden",
    "client-net-not-found",
    "client-net-rate-limited",
    "client-net-server-service",
    "client-net-server-time-account",
    "client-csv-column-date",
    "client-csv-column-start",
    "client-csv-column-end",
    "client-csv-column-minutes",
    "client-csv-column-hours",
    "client-csv-column-kind",
    "client-csv-column-ticket",
    "client-csv-column-title",
    "client-csv-column-project",
    "client-csv-column-group",
    "client-csv-column-milestone",
    "client-csv-column-labels",
    "client-csv-column-source",
    "client-csv-column-note",
    "client-csv-kind-working-time",
    "client-csv-kind-ticket",
    "client-csv-source-timer",
    "client-csv-source-manual",
    "client-csv-source-correction",
    "client-csv-filename-entries",
    "client-reject-future-timestamp",
    "client-reject-foreign-owner",
    "client-reject-invoiced",
    "client-reject-end-before-start",
    "client-reject-note-too-long",
    "client-reject-start-too-early",
    "client-reject-correction-without-end",
    "client-reject-title-too-long",
    "client-reject-invalid-expense",
    "client-reject-invalid-hours-per-day",
    "client-reject-invalid-snapshot",
    "client-login-cancelled",
    "client-login-state-mismatch",
    "client-login-failed",
    "client-login-gitlab",
    "client-login-starting",
    "client-login-code",
    "client-login-denied",
    "client-login-expired",
    "client-login-connected",
    "client-not-connected",
    "client-connected-as",
    "client-failed-detail",
    "client-test-connection",
    "client-testing",
    "client-service-url",
    "client-invalid-service-url",
    "client-connecting",
    "client-retry",
    "client-open-web-app",
    "client-error",
    "client-activity-unavailable",
    "client-update-check",
    "client-about-version",
    "client-theme",
    "client-theme-auto",
    "client-theme-light",
    "client-theme-dark",
    "client-panel-ticket",
    "client-panel-both",
    "client-op-failed",
    "client-op-start-timer",
    "client-op-stop-timer",
    "client-op-start-working-time",
    "client-op-stop-working-time",
    "client-op-track",
    "client-booked-on",
    "client-tickets",
    "client-open-pages",
    "client-activity",
    "client-book",
    "client-book-on",
    "client-duration",
    "client-note-optional",
    "client-device-login-failed",
    "client-poll-out-of-range",
    "client-conn-not-configured",
    "client-conn-unauthorized",
    "client-conn-offline",
    "client-access",
    "client-app-name",
    "client-disconnect",
    "client-duration-hint",
    "client-duration-placeholder",
    "client-no-tickets",
    "client-op-book",
    "client-op-untrack",
    "client-open-page-detail",
    "client-open-settings",
    "client-retry-in",
    "client-retry-now",
    "client-running",
    "client-save",
    "client-save-failed",
    "client-settings-defaults",
    "client-settings-saved",
    "client-tab-overview",
    "client-tab-settings",
    "client-target-working-time",
    "client-today",
    "client-token-from-env",
    "client-token-in-file",
    "client-token-not-saved",
    "client-tracking",
};
// Read this list row by row, left to right; the two columns are only layout, and the order is
// compared. Attributes do not appear here: "ui-book-duration" and "ui-book-note" each have a
// placeholder, which is checked in the last test.
const std::vector<std::string> kUiIds = {
    "ui-timer-start",     "ui-timer-stop",
    "ui-book-open",       "ui-ticket-track",
    "ui-ticket-untrack",  "ui-ticket-closed",
    "ui-ticket-merged",   "ui-today",
    "ui-yesterday",       "ui-total",
    "ui-ticket-total",    "ui-since",
    "ui-presence",        "ui-working-time",
    "ui-wt-start",        "ui-wt-stop",
    "ui-wt-stop-cascade", "ui-wt-not-started",
    "ui-wt-week",         "ui-ta-diff",
    "ui-ta-today",        "ui-ta-week",
    "ui-ta-left",         "ui-ta-until",
    "ui-ta-done-today",   "ui-ta-done-week",
    "ui-book-duration",   "ui-book-note",
    "ui-book-hint",       "ui-book-submit",
    "ui-cancel",          "ui-activity-heading",
    "ui-activity-today",  "ui-activity-yesterday",
    "ui-activity-empty",  "ui-activity-show-all",
};
// These ids start with "menu-", which is the prefix area_for maps to the menubar loader. An id
// starting with "menubar-" would find no area.
const std::vector<std::string> kMenubarIds = {
    "menu-tray-working-time-stop",
    "menu-tray-working-time-start",
    "menu-tray-working-time-book",
    "menu-tray-no-tickets",
    "menu-tray-ticket-stop",
    "menu-tray-ticket-start",
    "menu-tray-ticket-book",
    "menu-tray-open-page-start",
    "menu-tray-open-page-track",
    "menu-tray-time-account",
    "menu-tray-rest-of-week",
    "menu-tray-problem",
    "menu-tray-update",
    "menu-tray-open-window",
    "menu-tray-activity",
    "menu-tray-check-updates",
    "menu-tray-settings",
    "menu-tray-quit",
    "menu-tray-tooltip",
    "menu-close",
    "menu-dismiss",
    "menu-update-available",
    "menu-update-download",
    "menu-update-none",
    "menu-update-failed",
    "menu-device-name",
    "menu-poll-interval",
    "menu-panel-mode",
    "menu-autostart",
    "menu-poll-invalid",
    "menu-autostart-failed",
};
// Covers both files of the gnome area as one list. These ids have no rows in kLookedUp, so the
// tests hold them to their order, to matching values and attributes, and to matching variables,
// but not to exact wording.
const std::vector<std::string> kGnomeIds = {
    "gnome-app-name",
    "gnome-yesterday",
    "gnome-start",
    "gnome-stop",
    "gnome-book-time",
    "gnome-open-in-browser",
    "gnome-track-ticket",
    "gnome-untrack-ticket",
    "gnome-menu-no-tickets",
    "gnome-menu-tickets",
    "gnome-menu-preferences",
    "gnome-menu-not-configured",
    "gnome-menu-unauthorized",
    "gnome-menu-error",
    "gnome-menu-error-retry",
    "gnome-op-untrack",
    "gnome-launch-failed",
    "gnome-open-uri-failed",
    "gnome-api-not-json",
    "gnome-api-not-configured",
    "gnome-api-unreachable",
    "gnome-api-unauthorized",
    "gnome-api-not-found",
    "gnome-api-http",
    "gnome-app-refresh",
    "gnome-app-not-configured",
    "gnome-app-not-configured-description",
    "gnome-app-unauthorized",
    "gnome-app-unauthorized-description",
    "gnome-app-offline",
    "gnome-app-retry-in",
    "gnome-app-open-preferences",
    "gnome-app-preferences-unavailable",
    "gnome-toast-working-time-started",
    "gnome-toast-working-time-stopped",
    "gnome-toast-timer-started",
    "gnome-toast-timer-stopped",
    "gnome-toast-untracked",
    "gnome-toast-tracked",
    "gnome-no-tickets",
    "gnome-time-account",
    "gnome-tickets-today",
    "gnome-book-description",
    "gnome-result",
    "gnome-prefs-connection",
    "gnome-prefs-connection-description",
    "gnome-prefs-login-open-failed",
    "gnome-prefs-disconnect-subtitle",
    "gnome-prefs-test-subtitle",
    "gnome-prefs-display",
    "gnome-prefs-poll",
    "gnome-prefs-poll-subtitle",
    "gnome-prefs-panel",
    "gnome-activity-show-all",
    "gnome-core-unavailable",
    "gnome-core-unavailable-detail",
    "gnome-update-available",
    "gnome-update-install",
    "gnome-update-installing",
    "gnome-update-installed",
    "gnome-update-failed",
    "gnome-update-bad-file",
    "gnome-update-install-failed",
    "gnome-update-no-hash",
    "gnome-update-hash-mismatch",
    "gnome-update-insecure",
    "gnome-update-checking",
    "gnome-update-none",
    "gnome-update-unknown",
    "gnome-update-check-failed",
    "gnome-prefs-about",
    "gnome-prefs-version",
};

// The id needs a prefix that area_for knows, because its result is dereferenced without a check.
// Only the prefix matters, so "core-" alone is enough. The first call for an area builds it, and a
// catalogue that cannot be built ends the whole test program here instead of failing one test. The
// reference stays valid until the process ends.
const Area& area_of(std::string_view id) {
  return translate::area_for(id)->get();
}

// Gives the variables of a pattern in a fixed order, so that two patterns compare equal even when
// a translation moves its arguments to other places in the sentence. Sorting does not remove
// repeated names.
std::vector<std::string> sorted_variables(const fluent::Pattern& pattern) {
  auto names = fluent::variables(pattern);
  std::sort(names.begin(), names.end());
  return names;
}

// Pins the complete id list of each area for both languages. Because the vectors are compared
// whole, a missing id, an extra id and two swapped ids all fail. It is also the test that notices
// an id present only in German, since the comparison between languages walks the English ids.
TEST(Catalogues, EveryAreaBuildsWithItsIdsInOrder) {
  // Each prefix ends in a dash because area_for needs one to split the id; without it the result
  // would be null. The lists are held by pointer, which avoids copying them into the table.
  const std::pair<std::string_view, const std::vector<std::string>*> areas[] = {
      {"core-", &kCoreIds},    {"client-", &kClientIds}, {"ui-", &kUiIds},
      {"menu-", &kMenubarIds}, {"gnome-", &kGnomeIds},
  };
  for (const auto& [prefix, ids] : areas) {
    // This call builds the area, which the check on built() after the loop relies on.
    const Area& area = area_of(prefix);
    // The prefix is printed on failure because the loop runs the same two checks for five areas.
    EXPECT_EQ(area.en.ids(), *ids) << prefix;
    EXPECT_EQ(area.de.ids(), *ids) << prefix;
  }
  // Ties the table above to all_areas(). The loop has built just the areas it names, so when this
  // test runs first, a loader that is registered but has no entry in the table shows up as not
  // built. If another test has already walked all_areas(), everything is built and this check can
  // no longer tell.
  for (const auto* loader : translate::all_areas()) {
    EXPECT_TRUE(loader->built()) << loader->name();
  }
  // Ids starting with "lang-" live in the core area. The comparison is between loader pointers, so
  // "core-x" needs no message behind it. Both sides cannot simply be null, because the loop has
  // already used the loader for "core-".
  EXPECT_EQ(translate::area_for("lang-name"), translate::area_for("core-x"));
}

// Compares the two languages message by message without knowing any wording. A translation may
// change the text freely, but it has to offer a value where English does, the same attributes in
// the same order, and the same variables in each pattern. This reaches ids that have no row in
// kLookedUp.
TEST(Catalogues, LanguagesAgreeOnValuesAttributesAndPlaceables) {
  for (const auto* loader : translate::all_areas()) {
    const Area& area = loader->get();
    // The walk follows the English ids, so the English message is known to exist and only the
    // German one is checked for null.
    for (const auto& id : area.en.ids()) {
      SCOPED_TRACE(id);
      const fluent::Message* en = area.en.message(id);
      const fluent::Message* de = area.de.message(id);
      // A fatal check, since the next lines dereference the pointer. It leaves the test at once,
      // so later messages and areas stay unchecked until the missing one is added.
      ASSERT_NE(de, nullptr);
      // Both sides have to agree before the values are read. After this, testing the English value
      // alone is enough to know that the German one can be dereferenced too.
      ASSERT_EQ(en->value.has_value(), de->value.has_value());
      if (en->value) {
        // A variable used in one language only would mean that a caller's argument is dropped, or
        // that one is missing, depending on the language shown.
        EXPECT_EQ(sorted_variables(*en->value), sorted_variables(*de->value));
      }
      // Equal sizes keep the index loop within both vectors, so this check has to come first and
      // has to be fatal.
      ASSERT_EQ(en->attributes.size(), de->attributes.size());
      for (size_t i = 0; i < en->attributes.size(); ++i) {
        // Attributes are compared by position. The same attributes in a different order therefore
        // fail, even though a lookup finds them by name.
        EXPECT_EQ(en->attributes[i].id, de->attributes[i].id);
        EXPECT_EQ(sorted_variables(en->attributes[i].value),
                  sorted_variables(de->attributes[i].value));
      }
    }
  }
}

// Checks the exact wording of each row in both languages. Each text is formatted twice: once
// directly in the bundle of the language, which proves that the translation exists there, and once
// through Lang::lookup, which proves that the id reaches that bundle by the normal route.
TEST(Catalogues, LookedUpIdsResolveInBothLanguagesWithTheirArguments) {
  // Created before the loop so that it is listening during all lookups, including those that build
  // an area for the first time.
  kq_log::Capture capture;
  for (const auto& row : kLookedUp) {
    SCOPED_TRACE(row.id);
    // Built anew for each row, so an argument left over from an earlier row cannot satisfy a later
    // one.
    Args args;
    // Each argument receives its own placeable as text. For "client-booked-on", duration becomes
    // "{ $duration }" and target becomes "{ $target }", so the English result is "Booked {
    // $duration } on { $target }". Inserted text is not parsed again, which is what lets the
    // expected string look like the template. Two swapped arguments in a translation would be
    // visible in the result.
    for (const auto& name : row.args) args.set(name, "{ $" + name + " }");
    for (const auto& lang : {Lang(Lang::En), Lang(Lang::De)}) {
      const std::string& expected = lang == Lang::En ? row.en : row.de;
      // In the language's own bundle, so that a silent fall back to English cannot hide a gap.
      const fluent::Bundle& bundle = area_of(row.id).bundle(lang);
      const fluent::Message* message = bundle.message(row.id);
      // Null here means the id is missing from this very language. The check is fatal because the
      // message is dereferenced next, so the remaining rows are not reached after a failure.
      ASSERT_NE(message, nullptr) << lang;
      // A message that has only attributes would exist and still have no text of its own to
      // format.
      ASSERT_TRUE(message->value.has_value()) << lang;
      auto names = sorted_variables(*message->value);
      // Copied because the row is const and the names have to be sorted to match the order from
      // sorted_variables.
      auto wanted = row.args;
      std::sort(wanted.begin(), wanted.end());
      // Equality works in both directions: it fails when the message uses a variable the row does
      // not list, and also when the row lists one the message never uses. The second case would
      // leave the formatted text correct, so the comparison of texts below could not find it.
      EXPECT_EQ(names, wanted) << lang;
      auto text = bundle.format(*message->value, &args.values());
      // Checked before value() is read, with the formatter's own message printed to show the
      // cause.
      ASSERT_TRUE(text.ok()) << lang << ": " << text.error().message;
      EXPECT_EQ(text.value(), expected) << lang;
      // Takes the full path: prefix to loader, loader to area, area to bundle. On its own this
      // would be weaker, because a German miss returns the English text, and some rows, such as
      // "client-theme-auto", read the same in both languages.
      EXPECT_EQ(lang.lookup(row.id, args), expected) << lang;
    }
  }
  // An event here would point to the warning that lookup writes when neither bundle yields a text.
  // Falling back to English writes nothing, so this count cannot replace the direct check on each
  // bundle.
  EXPECT_EQ(capture.events().size(), 0u);
}

// Uses real values in place of the self-describing ones above: numbers, an empty string, and a
// text that itself came from the catalogue. Here the exact spacing and punctuation around each
// value matter.
TEST(Catalogues, NumbersAndEmptyTextsFillTheirPlaceables) {
  const Lang en = Lang::En;
  const Lang de = Lang::De;
  // Fetched first and passed in as an argument, the way Lang::login_failure does it. The catalogue
  // text starts with a capital letter because the sentences that use it begin with it.
  const std::string service_en = en.lookup("client-net-server-service");
  const std::string service_de = de.lookup("client-net-server-service");
  // The status goes in as a number and has to come out as plain digits: 404 gives "The service
  // answered 404." The numbers passed in this test are all below 1000, so it does not show how
  // larger ones are grouped.
  EXPECT_EQ(
      en.lookup("client-net-http-status", Args().set("server", service_en).set("status", 404)),
      "The service answered 404.");
  EXPECT_EQ(
      de.lookup("client-net-http-status", Args().set("server", service_de).set("status", 404)),
      "Der Service antwortete 404.");
  // Only the 5 is an argument. The limits 10 and 600 are fixed words of the message, so a change
  // to the permitted range has to be made in the catalogue texts as well.
  EXPECT_EQ(en.lookup("client-poll-out-of-range", Args().set("seconds", 5)),
            "Poll interval 5 s is outside 10–600 s");
  EXPECT_EQ(de.lookup("client-retry-in", Args().set("seconds", 120)), "Neuer Versuch in 120 s");
  // The tooltip joins with one blank, which stays when the title is empty.
  EXPECT_EQ(en.lookup("menu-tray-tooltip", Args().set("app", "Time tracking").set("title", "")),
            "Time tracking ");
  // The warning sign and the blank after it belong to the message; the caller supplies just the
  // problem text.
  EXPECT_EQ(de.lookup("menu-tray-problem", Args().set("problem", "Offline")), "⚠ Offline");
  // The dollar sign is text; the argument is the bare variable name.
  EXPECT_EQ(en.lookup("client-token-from-env", Args().set("variable", "KQ_MENUBAR_TOKEN")),
            "Token from $KQ_MENUBAR_TOKEN (read-only)");
  EXPECT_EQ(de.lookup("client-token-from-env", Args().set("variable", "KQ_MENUBAR_TOKEN")),
            "Token aus $KQ_MENUBAR_TOKEN (nur lesend)");
}

// The minus sign of a correction belongs to the messages, so callers pass the duration without a
// sign. A caller that passed "-1:30" would show two signs.
TEST(Catalogues, CorrectionsCarryTheMinusSign) {
  // One set of arguments serves all three messages. "core-activity-corrected" has no date, which
  // shows that an argument a message does not use is ignored rather than treated as an error.
  const auto args = Args().set("duration", "1:30").set("date", "2026-12-26");
  // This is the typographic minus U+2212, not the hyphen on the keyboard. A catalogue text using
  // "-" would look almost the same and fail the search below.
  const std::string minus = "\u2212";
  for (const auto* id : {"core-booking-preview-correction", "core-activity-corrected",
                         "core-activity-corrected-for"}) {
    for (const auto& lang : {Lang(Lang::En), Lang(Lang::De)}) {
      // Searches for sign and duration as one piece, so a blank between them fails as well. The
      // rest of the sentence is left open, which lets one check serve both languages and all three
      // ids.
      EXPECT_NE(lang.lookup(id, args).find(minus + "1:30"), std::string::npos) << id << lang;
    }
  }
  // Pins one full sentence, including the places of both arguments. The date appears just as it
  // was passed: the message inserts it as text and does not adapt it to the language, so the
  // caller has to format it first.
  EXPECT_EQ(Lang(Lang::En).lookup("core-booking-preview-correction", args),
            "Correction \u22121:30 on 2026-12-26");
}

// Several ids share one English text on purpose. Merging them because they look like duplicates
// would force each language to use one wording in all these places.
TEST(Catalogues, SameEnglishWordsStayDistinctIds) {
  for (const auto* id : {"ui-today", "ui-ta-today", "ui-activity-today"}) {
    // All three are ids of the ui area and differ only in where they are used. Dropping one would
    // make its lookup return the id, which this comparison would catch.
    EXPECT_EQ(Lang(Lang::En).lookup(id), "Today") << id;
  }
  EXPECT_EQ(Lang(Lang::En).lookup("ui-ta-week"), "This week");
  // The German text is the shorter "Woche" where English says "This week". The languages agree on
  // the meaning of an id, not on a word-for-word translation.
  EXPECT_EQ(Lang(Lang::De).lookup("ui-ta-week"), "Woche");
  // The name of the application is translated like other text, unlike the product name in the
  // version messages below, which is the same in both languages.
  EXPECT_EQ(Lang(Lang::En).lookup("client-app-name"), "Time tracking");
  EXPECT_EQ(Lang(Lang::De).lookup("client-app-name"), "Zeiterfassung");
  for (const auto& lang : {Lang(Lang::En), Lang(Lang::De)}) {
    // Passed as text, so the dots stay as they are. The value is only a sample and need not match
    // the program's real version.
    const auto version = Args().set("version", "1.3.31");
    EXPECT_EQ(lang.lookup("client-about-version", version), "Hourvane 1.3.31");
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // text begins with this prefix. The blank at its end makes sure the version stops there; what
    // follows differs by language, "is up to date." or "ist aktuell."
    EXPECT_EQ(lang.lookup("menu-update-none", version).rfind("Hourvane 1.3.31 ", 0), 0u) << lang;
  }
}

// Checks a message whose text depends on a number. It has no row in kLookedUp, where arguments are
// given as text and could not choose a plural form.
TEST(Catalogues, TicketCountSelectsByPlural) {
  struct Case {
    Lang lang;
    // The same type as the numeric overload of Args::set, so the count reaches the message as a
    // number.
    uint64_t count;
    const char* expected;
  };
  // Zero takes the plural in English, "0 tickets", and only 1 takes the singular. The German 11
  // guards against a rule that looks at the last digit: it ends in 1 but still has to give "11
  // Tickets".
  const Case cases[] = {
      {Lang::En, 0, "0 tickets"}, {Lang::En, 1, "1 ticket"},    {Lang::En, 2, "2 tickets"},
      {Lang::De, 1, "1 Ticket"},  {Lang::De, 11, "11 Tickets"},
  };
  for (const auto& c : cases) {
    // The expected text includes the number itself, so each case checks both the chosen form and
    // the inserted count.
    EXPECT_EQ(c.lang.lookup("core-ticket-count", Args().set("count", c.count)), c.expected);
  }
  // Each catalogue names its own language in that language. The id starts with "lang-" but is
  // served from the core area, so this also exercises that second prefix through a real lookup.
  EXPECT_EQ(Lang(Lang::De).lookup("lang-name"), "Deutsch");
  EXPECT_EQ(Lang(Lang::En).lookup("lang-name"), "English");
}

// Keeps a complete list of the attributes in use and then looks each one up with the dotted form
// of its id. A new attribute in the catalogue fails the first part until it is added to the
// expected list.
TEST(Catalogues, PlaceholdersAreTheOnlyAttributes) {
  std::vector<std::string> with_attributes;
  // Only the English bundles are walked. The comparison between languages already requires German
  // to have the same attributes in the same order.
  for (const auto* loader : translate::all_areas()) {
    const Area& area = loader->get();
    for (const auto& id : area.en.ids()) {
      // The id comes from the same bundle, so the message exists and needs no null check.
      for (const auto& attribute : area.en.message(id)->attributes) {
        // Builds the form that lookup accepts: message id, dot, attribute name. For "ui-book-note"
        // with "placeholder" this gives "ui-book-note.placeholder".
        with_attributes.push_back(id + "." + attribute.id);
      }
    }
  }
  // The result is in the order of all_areas(), then of ids, then of attributes, and the expected
  // vector has to follow it. The parentheses around the vector stop the macro from taking the
  // comma inside the braces as the start of another argument.
  EXPECT_EQ(with_attributes,
            (std::vector<std::string>{"ui-book-duration.placeholder", "ui-book-note.placeholder"}));
  for (const auto& id : with_attributes) {
    for (const auto& lang : {Lang(Lang::En), Lang(Lang::De)}) {
      // The area is chosen by the first dash and the attribute by the first dot, so the longer id
      // still lands in the ui area. No arguments are passed, so these texts have to format on
      // their own.
      const std::string text = lang.lookup(id);
      // A lookup that finds nothing returns the id, so a different text shows that the attribute
      // was resolved. A German gap filled from English would pass here as well; the comparison
      // between languages is what rules that out.
      EXPECT_NE(text, id) << lang;
      // An empty attribute would differ from its id and so pass the check above.
      EXPECT_FALSE(text.empty());
    }
  }
}

}  // namespace
}  // namespace kq_i18n
