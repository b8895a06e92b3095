### Texts of the GNOME panel extension: updates and about.

## Updates
gnome-update-available = Version { $version } is available.
gnome-update-install = Install update
gnome-update-installing = Installing the update…
gnome-update-installed = Version { $version } is installed – log out and in again to use it.
gnome-update-failed = Update failed: { $error }
gnome-update-bad-file = The downloaded file is not a valid extension package.
gnome-update-install-failed = The update could not be installed: { $detail }
gnome-update-no-hash = The update feed names no checksum – the update was not installed.
gnome-update-hash-mismatch = The checksum of the download does not match – the update was not installed.
gnome-update-insecure = The download address is not secure (https is required).
gnome-update-checking = Checking for updates…
gnome-update-none = Hourvane { $version } is up to date.
gnome-update-unknown = The installed version is unknown.
gnome-update-check-failed = Checking for updates failed: { $error }

## About
gnome-prefs-about = About
gnome-prefs-version = Version { $version }
