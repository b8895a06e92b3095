### Texte der GNOME-Panel-Erweiterung: Updates und Info.

## Updates
gnome-update-available = Version { $version } ist verfügbar.
gnome-update-install = Update installieren
gnome-update-installing = Update wird installiert…
gnome-update-installed = Version { $version } ist installiert – zum Verwenden ab- und wieder anmelden.
gnome-update-failed = Update fehlgeschlagen: { $error }
gnome-update-bad-file = Die heruntergeladene Datei ist kein gültiges Erweiterungspaket.
gnome-update-install-failed = Das Update konnte nicht installiert werden: { $detail }
gnome-update-no-hash = Der Update-Feed nennt keine Prüfsumme – das Update wurde nicht installiert.
gnome-update-hash-mismatch = Die Prüfsumme des Downloads stimmt nicht – das Update wurde nicht installiert.
gnome-update-insecure = Die Download-Adresse ist nicht sicher (https ist erforderlich).
gnome-update-checking = Suche nach Updates…
gnome-update-none = Hourvane { $version } ist aktuell.
gnome-update-unknown = Die installierte Version ist unbekannt.
gnome-update-check-failed = Die Suche nach Updates ist fehlgeschlagen: { $error }

## About
gnome-prefs-about = Info
gnome-prefs-version = Version { $version }
